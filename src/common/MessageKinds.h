#pragma once
// The kinds of a message box: icon, button set, caption language and the pressed button's code.
// Shared by the Prompter (which asks the operator) and TRDX (whose MessageDialog goes through the
// Prompter); it lives apart so that neither header has to include the other.

class TMessageKinds
{
public:
    // Plain enumerations inside the class: both TRDX::ICONERROR and TRDX::TMesssageIcon::ICONERROR work
    // (TRDX derives from this class).
    enum TMesssageIcon : int
    {
        ICONWARNING,
        ICONINFORMATION,
        ICONQUESTION,
        ICONERROR,
    };
    enum TMessageButton : int
    {
        OK,
        OKCANCEL,
        YESNO,
        YESNOCANCEL,
        RETRYCANCEL,
        ABORTRETRYIGNORE,
    };
    enum TMessageLanguage : int
    {
        RUS,
        ENG,
    };
    // Codes of the pressed message box button (the system's IDOK ... IDNO).
    enum TModalResult : int
    {
        mrNone = 0,
        mrOk = 1,
        mrCancel = 2,
        mrAbort = 3,
        mrRetry = 4,
        mrIgnore = 5,
        mrYes = 6,
        mrNo = 7,
    };
};
