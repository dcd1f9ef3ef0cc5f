/*
 * Words a transaction's outcome for the user, naming the request and, for some errors, the
 * attempts made or the value read back.
 */
#include "DeviceTransactions.h"

QString TransactionResult::errorText() const
{
    switch (error) {
    case TransactionError::None:
        return QString();
    case TransactionError::Timeout:
        return tr("Прибор не ответил на запрос %1 (попыток: %2).").arg(name).arg(attempts);
    case TransactionError::Refused:
        return tr("Прибор отклонил команду %1.").arg(name);
    case TransactionError::Checksum:
        return tr("Ответ прибора на запрос %1 не прошёл проверку контрольной суммы.").arg(name);
    case TransactionError::LinkLost:
        return tr("Связь с прибором прервана до ответа на запрос %1.").arg(name);
    case TransactionError::Mismatch:
        // Both values go into one arg() call, so a "%2" inside name is not taken for a
        // placeholder.
        return tr("Прибор не сохранил значение (%1): прочитано %2.").arg(name, detail);
    }
    return QString();
}
