#pragma once
// Copies every readable and writable property of one object onto another of the same type, by name,
// in declaration order. Skipped: properties that cannot be both read and written, of unknown type,
// pointers of any kind (objects, interfaces, class references, function pointers, QObject smart
// pointers), and any property named "WindowProc" (any case). QObject's own objectName is identity,
// not state, and is never copied.
// A null source or target throws std::invalid_argument("Both objects must be assigned").

#include <QMetaObject>
#include <QObject>

#include <type_traits>

namespace CopyPropertiesDetail {
void copyGadget(const QMetaObject& metaObject, const void* source, void* target);
} // namespace CopyPropertiesDetail

// QObject types: source and target must be of the same class (std::invalid_argument otherwise).
void CopyProperties(const QObject* source, QObject* target);

// Q_GADGET value types (records with Q_PROPERTYs); QObject types go to the overload above.
template <typename T> void CopyProperties(const T* source, T* target)
{
    if constexpr (std::is_base_of_v<QObject, T>) {
        CopyProperties(static_cast<const QObject*>(source), static_cast<QObject*>(target));
    } else {
        static_assert(
            requires { T::staticMetaObject; }, "CopyProperties needs a Q_GADGET or QObject type");
        CopyPropertiesDetail::copyGadget(T::staticMetaObject, source, target);
    }
}
