#pragma once
// The window-side parts of the helper library: message boxes owned by a window and the selection painter
// (TRDX::MessageDialog(QWidget*, ...), TRDXGraphics::CustomSelect are declared in ZIVAddons.h).

#include <QWidget>

#include "WidgetPrompter.h"
#include "ZIVAddons.h"

namespace ZIVAddons {

// The message box with the Russian captions, owned by h.
int MessageDialog(QWidget* h, const QString& Text, TRDX::TMesssageIcon icon, TRDX::TMessageButton buttons);

} // namespace ZIVAddons
