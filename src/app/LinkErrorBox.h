#pragma once
#include <QString>

// The device link's error boxes, one at a time: an error raised while its box is open (the link
// ends while a request's failure is shown) waits until that box is closed instead of stacking on
// top of it; the same text is never queued twice.
namespace LinkErrorBox {
void show(const QString& text);
}
