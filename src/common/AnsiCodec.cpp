#include "AnsiCodec.h"

#include <QTextCodec>

#include <atomic>

namespace {

QTextCodec* defaultCodec()
{
    // Fall back to Latin-1 only if the platform lacks windows-1251 altogether, so conversion never
    // dereferences a null codec.
    QTextCodec* codec = QTextCodec::codecForName("windows-1251");
    return codec ? codec : QTextCodec::codecForName("ISO-8859-1");
}

// Codecs are owned by Qt and live until the process ends; their stateless conversions are
// thread-safe, so an atomic pointer is all the setting needs.
std::atomic<QTextCodec*>& currentCodec()
{
    static std::atomic<QTextCodec*> codec{defaultCodec()};
    return codec;
}

} // namespace

namespace AnsiCodec {

QByteArray fromUnicode(const QString& text)
{
    if (text.isEmpty())
        return {};
    return currentCodec().load()->fromUnicode(text);
}

QString toUnicode(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    return currentCodec().load()->toUnicode(bytes);
}

bool setCodePage(const QByteArray& name)
{
    if (name.trimmed().isEmpty())
        return false;
    QTextCodec* codec = QTextCodec::codecForName(name.trimmed());
    if (!codec)
        return false;
    currentCodec().store(codec);
    return true;
}

QByteArray codePage()
{
    return currentCodec().load()->name();
}

} // namespace AnsiCodec
