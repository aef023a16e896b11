#include "SentrelDialog.hpp"

#include "QXAPI.hpp"

SentrelDialog::SentrelDialog() : WN::ModalDialog(QXAPI_GetOwnResModule(), 32600, QXAPI_GetOwnResModule()) {}

SentrelDialog::~SentrelDialog() = default;
