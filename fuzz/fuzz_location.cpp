// The web map answer of the location lookup (parseCenter) and the text pasted into a remark
// (fitInsertion): both come from outside.
//
// Input: the bytes as UTF-8 text, given whole to parseCenter. For the remark the text is cut at its
// first NUL: before it the remark as it stands, after it the pasted text; the input's length picks
// the object name's or a channel name's limit.

#include "FuzzSupport.h"

#include "RecordingOptionsLogic.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

using fuzzing::check;
namespace logic = RecordingOptionsLogic;

void parseAnswer(const QString& text)
{
    const logic::ParsedLocation parsed = logic::parseCenter(text);
    if (!parsed.ok) {
        check(parsed.latitude == 0.0 && parsed.longitude == 0.0, "a position from an answer without one");
        return;
    }
    check(std::isfinite(parsed.latitude) && std::isfinite(parsed.longitude), "a position that is no number");
    check(std::fabs(parsed.latitude) <= 90.0 && std::fabs(parsed.longitude) <= 180.0,
          "a position out of range");
    check(text.contains(QStringLiteral("center=")), "a position without the marker");
    const QString label = logic::locationFoundText(parsed.latitude, parsed.longitude);
    check(!label.contains(u','), "a decimal comma in the label");
    // The label's numbers read back as the same position to its six decimals.
    const QString again = QStringLiteral("center=") + QString::number(parsed.latitude, 'f', 6) +
                          QStringLiteral("%2C") + QString::number(parsed.longitude, 'f', 6) + u'&';
    const logic::ParsedLocation reparsed = logic::parseCenter(again);
    check(reparsed.ok && std::fabs(reparsed.latitude - parsed.latitude) <= 1e-6 &&
              std::fabs(reparsed.longitude - parsed.longitude) <= 1e-6,
          "a formatted position that does not read back");
}

void pasteIntoRemark(const QString& text, int limit)
{
    const qsizetype cut = text.indexOf(QChar(0));
    const QString current = cut < 0 ? QString() : text.left(cut);
    const QString inserted = cut < 0 ? text : text.mid(cut + 1);
    const logic::FittedText fitted = logic::fitInsertion(current, QString(), inserted, limit);
    for (const QChar c : fitted.text)
        check(!logic::isForbiddenRemarkChar(c), "a forbidden character kept");
    check(fitted.text.size() <= inserted.size(), "more text than was pasted");
    const int before = logic::ansiByteCount(current);
    check(logic::ansiByteCount(current + fitted.text) <= std::max(before, limit), "a remark past its limit");
    if (!fitted.cut && !fitted.removedForbidden)
        check(fitted.text == inserted, "a paste that fits was changed");
    logic::checkKey(current, QString(), inserted.left(1), false, limit);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::application();
    const QString text = QString::fromUtf8(fuzzing::bytes(data, size));
    parseAnswer(text);
    pasteIntoRemark(text, size % 2 ? logic::kObjectNameLimit : logic::kChannelNameLimit);
    return 0;
}
