/*
 * Connects the add-on to its host: two menus are registered and share one command handler, which
 * either shows the results palette or runs a validation. A validation starts with the setup
 * dialog, whose choices reach the validator through the module variables below. The path it
 * returns stays in resPath only while the palette is being shown.
 */
#include "AddOnMain.hpp"

#include "SentrelDialog.hpp"
#include "Validator.hpp"
#include "YR.hpp"
#include "ZORORResultPalette.hpp"

// Module state. exportView is plain zero-initialised storage; the others are constructed here, in this
// order, before the bridge's image initialiser runs, and destroyed in the reverse order at teardown.
API_NavigatorItem exportView;
API_IFCTranslatorIdentifier exportTranslator;
KV::UniString mappingPath;
KV::UniString resPath;
KV::UniString discipline;
KV::Ref<ZORORResultPalette, KV::Counter> ZORORResultPalette::instance;

namespace {

constexpr short AddOnStringsId = 32000;
constexpr short ValidateMenuId = 32510;
constexpr short ResultsMenuId = 32520;

void show_Palette() {
    // The palette is created on first use and the same instance is reused by later calls.
    if (ZORORResultPalette::instance.Get() == nullptr)
        ZORORResultPalette::CreateInstance();

    // Raises KV::NullReferenceException when the reference is still empty.
    ZORORResultPalette& palette = *ZORORResultPalette::instance;

    // This also runs for an existing palette, so every show sets up the lists again and disables
    // the four buttons.
    palette.initialize_list();
    palette.initialize_listItems();
    palette.createIssueButton.Disable();
    palette.hideRowsButton.Disable();
    palette.selectElementsButton.Disable();
    palette.detailsToggleButton.Disable();
    palette.listSplitter.DisableDrag();
    palette.Show(-32768);
    palette.BringToFront();
}

GSErrCode MenuCommandHandler(const API_MenuParams* params) {
    if (params->menuResourceId == ResultsMenuId) {
        if (params->menuItemIndex == 1)
            show_Palette();
        return NoError;
    }
    if (params->menuResourceId != ValidateMenuId || params->menuItemIndex != 1)
        return NoError;

    // A cancelled dialog returns before the validation, leaving resPath as it was.
    SentrelDialog dialog;
    if (!dialog.Invoke())
        return NoError;

    {
        // Copies of the choice for this run; the translator copy holds its own handle.
        API_NavigatorItem view = exportView;
        API_IFCTranslatorIdentifier translator = exportTranslator;
        KV::UniString path = mappingPath;
        KV::UniString chosenDiscipline = discipline;
        resPath =
            Validator().validate(view, std::move(translator), std::move(path), std::move(chosenDiscipline));
    }
    // An empty path from the validator means there is no result to show, so the palette stays as
    // it is.
    if (!resPath.IsEmpty())
        show_Palette();
    // Emptied so that a later results command does not start from this run's path.
    resPath = KV::UniString();
    return NoError;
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
    GSErrCode err = QXAPI_MenuItem_RegisterMenu(ValidateMenuId, 0, MenuCode_UserDef, 0);
    // The second menu is registered even if the first fails; OR-ing two different error codes can
    // give a value equal to neither.
    err |= QXAPI_MenuItem_RegisterMenu(ResultsMenuId, 0, MenuCode_UserDef, 0);
    return err;
}

extern "C" GSErrCode Initialize() {
    GSErrCode err = QXAPI_MenuItem_InstallMenuHandler(ValidateMenuId, MenuCommandHandler);
    err |= QXAPI_MenuItem_InstallMenuHandler(ResultsMenuId, MenuCommandHandler);
    return err;
}

extern "C" GSErrCode FreeData() {
    return NoError;
}
