#pragma once
// Reads and writes Q_GADGET value types as JSON objects through their Q_PROPERTYs, for the
// configuration files the production tables come from.
//
// Keys: a property's name with its first letter in lower case ("Headers" -> "headers", "ACP" -> "aCP").
// On reading, a key names the property of that name, or of that name with "F" in front, without regard
// to letter case; keys that name no property are ignored; a missing key (or null) leaves the value the
// gadget's constructor gave it. A key present replaces a list as a whole.
//
// Value types: bool, int, unsigned, qint64, double, float, QString, nested gadgets, and lists of these.
// Lists of QString, int, unsigned, qint64, double, float and bool are known; a list of gadgets
// (QList<T>) is made known once with JsonMapper::registerList<T>(). Properties of other types are
// skipped both ways. Numbers are strict: an integer property takes only a whole number in its range, a
// text property only a JSON string, and a wrong kind fails with the key's path in the message.
//
// The writer keeps the properties' declaration order and writes compact UTF-8 JSON.

#include <QByteArray>
#include <QList>
#include <QMetaContainer>
#include <QMetaObject>
#include <QMetaType>
#include <QString>

#include <optional>

namespace JsonMapper {

// Inputs larger than this are refused before parsing.
constexpr qsizetype kMaxInputBytes = 16 * 1024 * 1024;
// Gadgets nested deeper than this are refused (a gadget type that holds a list of itself).
constexpr int kMaxDepth = 64;

// The message for a text that is valid JSON but not an object: "The input value is not a valid Object".
QString notAnObjectText();

// The key a property of this name is written under.
QString keyOf(const char* propertyName);

// Makes lists of this type readable and writable (needed for QList<T> with T a gadget).
void registerSequence(QMetaType listType, const QMetaSequence& sequence);
template <typename T> void registerList()
{
    registerSequence(QMetaType::fromType<QList<T>>(), QMetaSequence::fromContainer<QList<T>>());
}

// The gadget at `gadget` (of the class metaObject describes) as one JSON object.
QByteArray toJson(const QMetaObject& metaObject, const void* gadget);
// Sets the gadget's properties from the UTF-8 JSON text. On failure returns false with the reason in
// *error; the gadget may then be partly set.
bool fromJson(const QMetaObject& metaObject, void* gadget, const QByteArray& utf8, QString* error);
bool fromJson(const QMetaObject& metaObject, void* gadget, const QString& text, QString* error);

template <typename T> QString toJsonString(const T& value)
{
    return QString::fromUtf8(toJson(T::staticMetaObject, &value));
}

// A new T (its constructor's values overwritten by the keys present), or nothing with *error set.
template <typename T, typename Text> std::optional<T> fromJsonString(const Text& text, QString* error)
{
    T value;
    if (!fromJson(T::staticMetaObject, &value, text, error))
        return std::nullopt;
    return value;
}

} // namespace JsonMapper
