#ifndef SENTREL_SENTRELDIALOG_HPP
#define SENTREL_SENTRELDIALOG_HPP

#include "WN.hpp"

// The setup dialog of a validation: view, export translator, discipline and mapping workbook.
class SentrelDialog : public WN::ModalDialog {
public:
    SentrelDialog();
    ~SentrelDialog() override;
};

#endif
