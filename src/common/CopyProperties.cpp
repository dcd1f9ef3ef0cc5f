/*
 * Copies property values between two objects through Qt's meta-object system. The QObject and the
 * gadget entry points both check their pointers first and then let isCopied() choose the
 * properties, so the two follow the same rules.
 */
#include "CopyProperties.h"

#include <QMetaProperty>
#include <QMetaType>

#include <stdexcept>

namespace {

bool isCopied(const QMetaProperty& property)
{
    if (!property.isReadable() || !property.isWritable())
        return false;
    if (QString::fromLatin1(property.name()).compare(QLatin1String("WindowProc"), Qt::CaseInsensitive) == 0)
        return false;
    const QMetaType type = property.metaType();
    if (!type.isValid())
        return false;
    // References to other objects would make the two objects share them: never copied.
    constexpr auto referenceFlags = QMetaType::PointerToQObject | QMetaType::PointerToGadget |
                                    QMetaType::IsPointer | QMetaType::SharedPointerToQObject |
                                    QMetaType::WeakPointerToQObject | QMetaType::TrackingPointerToQObject;
    // One flag from the set is enough to exclude the property.
    return !(type.flags() & referenceFlags);
}

void requireBoth(const void* source, const void* target)
{
    if (!source || !target)
        throw std::invalid_argument("Both objects must be assigned");
}

} // namespace

namespace CopyPropertiesDetail {

void copyGadget(const QMetaObject& metaObject, const void* source, void* target)
{
    requireBoth(source, target);
    for (int i = 0; i < metaObject.propertyCount(); ++i) {
        const QMetaProperty property = metaObject.property(i);
        if (isCopied(property))
            property.writeOnGadget(target, property.readOnGadget(source));
    }
}

} // namespace CopyPropertiesDetail

void CopyProperties(const QObject* source, QObject* target)
{
    // Must come before the metaObject() calls, which dereference both pointers.
    requireBoth(source, target);
    const QMetaObject* metaObject = source->metaObject();
    // The class must match exactly: a derived object is refused even where the base properties
    // would fit.
    if (metaObject != target->metaObject())
        throw std::invalid_argument("Both objects must be of the same class");
    // Inherited properties have the lowest indexes, so starting at QObject's own count leaves out
    // objectName.
    for (int i = QObject::staticMetaObject.propertyCount(); i < metaObject->propertyCount(); ++i) {
        const QMetaProperty property = metaObject->property(i);
        if (isCopied(property))
            property.write(target, property.read(source));
    }
}
