// Dovrane: registration, the update command and its summary alert.
#include "Config.hpp"

#include "WN.hpp"
#include "YR.hpp"

namespace {

constexpr short AddOnStringsId = 32000;
constexpr short UpdateMenuId = 32500;

// What the user kept of the extras or of the element values.
enum class Verdict { Lost, Partial, Kept };

Verdict VerdictOf(StepResult capture, StepResult reapplication) {
    if (capture == 0 || reapplication == 0)
        return Verdict::Lost;
    if (capture == 2 || reapplication == 2)
        return Verdict::Partial;
    return Verdict::Kept;
}

const char* const kImported = "IFC-SG Classifications and Properties are Imported Successfully!\n";

// The text of the success alert with losses; null for the combination that shows none.
const char* LossText(Verdict extras, Verdict values) {
    static const char* const texts[3][3] = {
        // extras lost
        {"Expressions, Option Sets, Default Values and Property Values are not retained! Please check "
         "Session "
         "Report for details.",
         "Expressions, Option Sets and Default Values are not retained!\nOne or more Property Values are not "
         "retained. Please check Session Report for details.",
         "Expressions and Option Sets are not retained! Please check Session Report for details."},
        // extras partial
        {"Property Values are not retained!\nOne or more Expressions, Option Sets and Default Property "
         "Values "
         "are not retained! Please check Session Report for details.",
         "One or more Expressions, Option Sets, Default Property Values and Element Property Values are not "
         "retained!\nPlease check Session Report for details.",
         "One or more Expressions, Option Sets and Default Values are not retained! Please check Session "
         "Report "
         "for details."},
        // extras kept
        {"Property Values are not retained! Please check Session Report for details.",
         "One or more Property Values are not retained! Please check Session Report for details.", nullptr},
    };
    return texts[static_cast<int>(extras)][static_cast<int>(values)];
}

void Alert(short type, const char* title, const KV::UniString& text) {
    WNAlert(type, title, text, "", "Ok", "", "");
}

void SummaryAlert(StepResult capture, StepResult valuesExport, StepResult deletion, StepResult import,
                  StepResult extrasReapplication, StepResult valuesReapplication) {
    if (capture == 1 && valuesExport == 1 && deletion == 1 && import == 1 && extrasReapplication == 1 &&
        valuesReapplication == 1) {
        Alert(-3, "Import Successful", "IFC-SG Classifications and Properties are Imported Successfully!");
        return;
    }
    if ((deletion == 1 || deletion == 2) && import == 1) {
        const char* losses =
            LossText(VerdictOf(capture, extrasReapplication), VerdictOf(valuesExport, valuesReapplication));
        if (losses != nullptr)
            Alert(-2, "Import Successful!", KV::UniString(kImported) + losses);
        return;
    }
    if (deletion == 0 || import == 0 || (deletion == 1 && (import == 2 || import == 3))) {
        Alert(
            -1, "Import Failed!",
            "IFC-SG Classifications and Properties Import Failed!\nPlease check Session Report for details.");
    }
}

GSErrCode MenuCommandHandler(const API_MenuParams* params) {
    if (params->menuResourceId != UpdateMenuId || params->menuItemIndex != 1)
        return 0;

    Config config;
    const StepResult capture = config.exportExpressions();
    const StepResult valuesExport = config.exportPropertyValues();
    const StepResult deletion = config.deleteProperties();
    const StepResult import = deletion > 0 ? config.importPropertiesAndClassifications() : StepResult{-1};
    const StepResult extras = import > 0 && capture > 0 ? config.importExpressions() : StepResult{-1};
    const StepResult values = import > 0 && valuesExport > 0 ? config.importPropertyValues() : StepResult{-1};
    SummaryAlert(capture, valuesExport, deletion, import, extras, values);
    return 0;
}

} // namespace

extern "C" std::int32_t CheckEnvironment(API_EnvirParams* envir) {
    YRGetIndString_ParamAdapter(__FILE__, __LINE__, envir->addOnName, AddOnStringsId, 1,
                                QXAPI_GetOwnResModule(), RST_Localised);
    YRGetIndString_ParamAdapter(__FILE__, __LINE__, envir->addOnDescription, AddOnStringsId, 2,
                                QXAPI_GetOwnResModule(), RST_Localised);
    envir->envSetting = 1;
    return 1;
}

extern "C" GSErrCode RegisterInterface() {
    return QXAPI_MenuItem_RegisterMenu(UpdateMenuId, 0, MenuCode_UserDef, 0);
}

extern "C" GSErrCode Initialize() {
    return QXAPI_MenuItem_InstallMenuHandler(UpdateMenuId, MenuCommandHandler);
}

extern "C" GSErrCode FreeData() {
    return 0;
}
