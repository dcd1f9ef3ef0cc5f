<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>BenchLink</name>
    <message>
        <source>Ошибка ожидания ответа!</source>
        <translation>Timed out waiting for an answer!</translation>
    </message>
    <message>
        <source>Ошибка контрольной суммы!</source>
        <translation>Checksum error!</translation>
    </message>
    <message>
        <source>Произошла неизвестная ошибка!</source>
        <translation>An unknown error occurred!</translation>
    </message>
    <message>
        <source>Калибратор не принял значение %1!</source>
        <translation>The calibrator did not accept the value %1!</translation>
    </message>
    <message>
        <source>Не удалось открыть порт %1</source>
        <translation>Could not open port %1</translation>
    </message>
</context>
<context>
    <name>BenchWindowParts</name>
    <message>
        <source>Произошла ошибка:%1!</source>
        <translation>An error occurred:%1!</translation>
    </message>
    <message>
        <source>Автоматические определение Com-порта</source>
        <translation>Detect the COM port automatically</translation>
    </message>
    <message>
        <source>Подключаться через:</source>
        <translation>Connect through:</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Повторить попытку определения Com-порта</source>
        <translation>Try to detect the COM port again</translation>
    </message>
    <message>
        <source>Автоматические определение калибратора</source>
        <translation>Detect the calibrator automatically</translation>
    </message>
    <message>
        <source>Опции</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Не удалось определить Com-порт!</source>
        <translation>Could not detect the COM port!</translation>
    </message>
    <message>
        <source>Текущий Com-порт: %1</source>
        <translation>Current COM port: %1</translation>
    </message>
    <message>
        <source>Окно отладки</source>
        <translation>Debug window</translation>
    </message>
    <message>
        <source>Слежение за таблицей</source>
        <translation>Follow the table</translation>
    </message>
    <message>
        <source>Мигание окна рамки после завершения</source>
        <translation>Flash the window frame when finished</translation>
    </message>
</context>
<context>
    <name>BenchWorker</name>
    <message>
        <source>Произошла ошибка (%1) при подаче значения %2!</source>
        <translation>Error (%1) while applying the value %2!</translation>
    </message>
    <message>
        <source>Произошла ошибка:</source>
        <translation>An error occurred:</translation>
    </message>
    <message>
        <source><byte value="xd"/>
Switch не подключен!</source>
        <translation><byte value="xd"/>
The switch is not connected!</translation>
    </message>
    <message>
        <source>Подайте значение: %1 и нажмите ОК</source>
        <translation>Apply the value %1 and press OK</translation>
    </message>
    <message>
        <source>Ошибка переключения в режим ИПП!<byte value="xd"/>
</source>
        <translation>Error switching to IPP mode!<byte value="xd"/>
</translation>
    </message>
</context>
<context>
    <name>ChannelSettingsLogic</name>
    <message>
        <source>Настройка диапазонов</source>
        <translation>Range settings</translation>
    </message>
    <message>
        <source>Канал %1</source>
        <translation>Channel %1</translation>
    </message>
    <message>
        <source>Отключить измерения на канале</source>
        <translation>Turn off measuring on the channel</translation>
    </message>
    <message>
        <source>1 В</source>
        <translation>1 V</translation>
    </message>
    <message>
        <source>10 В</source>
        <translation>10 V</translation>
    </message>
    <message>
        <source>100 В</source>
        <translation>100 V</translation>
    </message>
    <message>
        <source>0.1 В</source>
        <translation>0.1 V</translation>
    </message>
    <message>
        <source>мA</source>
        <translation>mA</translation>
    </message>
    <message>
        <source>Напряжение шунта 75 мВ</source>
        <translation>Shunt voltage 75 mV</translation>
    </message>
    <message>
        <source>Выполняется запись, доступ к настройкам запрещен!</source>
        <translation>Recording is in progress; the settings are not available!</translation>
    </message>
</context>
<context>
    <name>ChartIPPLogic</name>
    <message>
        <source> мкс</source>
        <translation> µs</translation>
    </message>
    <message>
        <source>Uпп[%1]</source>
        <translation>Upp[%1]</translation>
    </message>
    <message>
        <source> В</source>
        <translation> V</translation>
    </message>
    <message>
        <source>СКО аппроксимации от измерений: нет данных для расчёта</source>
        <translation>RMS deviation of the approximation from the measurements: no data to calculate it</translation>
    </message>
    <message>
        <source>СКО аппроксимации от измерений: %1 В</source>
        <translation>RMS deviation of the approximation from the measurements: %1 V</translation>
    </message>
    <message>
        <source>Не известен момент отключения тока: время отсчитано от начала записи, аппроксимация не построена</source>
        <translation>The moment the current was switched off is unknown: time is counted from the start of the recording, no approximation was built</translation>
    </message>
    <message>
        <source>Произошла ошибка!<byte value="xd"/>
(%1)</source>
        <translation>An error occurred!<byte value="xd"/>
(%1)</translation>
    </message>
    <message>
        <source>Не удалось сохранить файл %1: %2</source>
        <translation>Could not save the file %1: %2</translation>
    </message>
    <message>
        <source>не указано имя файла</source>
        <translation>no file name given</translation>
    </message>
</context>
<context>
    <name>ChartIPPView</name>
    <message>
        <source>U, В</source>
        <translation>U, V</translation>
    </message>
    <message>
        <source>Аппроксимация</source>
        <translation>Approximation</translation>
    </message>
    <message>
        <source>Не удалось сохранить файл %1: %2</source>
        <translation>Could not save the file %1: %2</translation>
    </message>
    <message>
        <source>не указано имя файла</source>
        <translation>no file name given</translation>
    </message>
    <message>
        <source>пустое изображение</source>
        <translation>empty image</translation>
    </message>
    <message>
        <source>ошибка записи PNG</source>
        <translation>PNG write error</translation>
    </message>
    <message>
        <source>неверный размер изображения %1x%2</source>
        <translation>invalid image size %1x%2</translation>
    </message>
</context>
<context>
    <name>CheckProtocol</name>
    <message>
        <source>Файл не является документом DOCX: архив ZIP повреждён</source>
        <translation>The file is not a DOCX document: the ZIP archive is damaged</translation>
    </message>
    <message>
        <source>Файл не является документом DOCX: это не архив ZIP</source>
        <translation>The file is not a DOCX document: it is not a ZIP archive</translation>
    </message>
    <message>
        <source>Файл не является документом DOCX: архив ZIP пуст</source>
        <translation>The file is not a DOCX document: the ZIP archive is empty</translation>
    </message>
    <message>
        <source>В документе DOCX больше %1 частей</source>
        <translation>The DOCX document has more than %1 parts</translation>
    </message>
    <message>
        <source>В документе DOCX часть %1 повторяется</source>
        <translation>The DOCX document has the part %1 more than once</translation>
    </message>
    <message>
        <source>Документ DOCX больше %1 МиБ</source>
        <translation>The DOCX document is larger than %1 MiB</translation>
    </message>
    <message>
        <source>Не удалось собрать документ DOCX</source>
        <translation>Could not build the DOCX document</translation>
    </message>
    <message>
        <source>Часть %1 документа DOCX не читается как XML: %2</source>
        <translation>The part %1 of the DOCX document cannot be read as XML: %2</translation>
    </message>
    <message>
        <source>больше %1 узлов</source>
        <translation>more than %1 nodes</translation>
    </message>
    <message>
        <source>объявление DTD недопустимо</source>
        <translation>a DTD declaration is not allowed</translation>
    </message>
    <message>
        <source>вложенность больше %1</source>
        <translation>nesting deeper than %1</translation>
    </message>
    <message>
        <source>неизвестная ссылка на сущность &amp;%1;</source>
        <translation>unknown entity reference &amp;%1;</translation>
    </message>
    <message>
        <source>%1 (строка %2, столбец %3)</source>
        <translation>%1 (line %2, column %3)</translation>
    </message>
    <message>
        <source>нет корневого элемента</source>
        <translation>no root element</translation>
    </message>
    <message>
        <source>В протоколе нет таблицы %1</source>
        <translation>The protocol has no table %1</translation>
    </message>
    <message>
        <source>В таблице %1 протокола нет строк</source>
        <translation>Table %1 of the protocol has no rows</translation>
    </message>
    <message>
        <source>В таблице %1 протокола больше %2 строк</source>
        <translation>Table %1 of the protocol has more than %2 rows</translation>
    </message>
    <message>
        <source>В таблице %1 протокола нет строки %2</source>
        <translation>Table %1 of the protocol has no row %2</translation>
    </message>
    <message>
        <source>В таблице %1 протокола в строке %2 нет ячейки %3</source>
        <translation>Table %1 of the protocol has no cell %3 in row %2</translation>
    </message>
    <message>
        <source>В документе DOCX нет основной части %1</source>
        <translation>The DOCX document has no main part %1</translation>
    </message>
    <message>
        <source>Часть %1 документа DOCX больше %2 МиБ</source>
        <translation>The part %1 of the DOCX document is larger than %2 MiB</translation>
    </message>
    <message>
        <source>Часть %1 не является документом Word (WordprocessingML)</source>
        <translation>The part %1 is not a Word document (WordprocessingML)</translation>
    </message>
    <message>
        <source>В части %1 документа DOCX нет тела документа</source>
        <translation>The part %1 of the DOCX document has no document body</translation>
    </message>
    <message>
        <source>В шаблоне протокола %1 табл., а нужно не меньше %2</source>
        <translation>The protocol template has %1 tables, but at least %2 are needed</translation>
    </message>
    <message>
        <source>Не удалось найти LibreOffice: печать и PDF недоступны.<byte value="xd"/>
Установите LibreOffice или сохраните протокол в DOCX.</source>
        <translation>LibreOffice was not found: printing and PDF are not available.<byte value="xd"/>
Install LibreOffice or save the protocol as DOCX.</translation>
    </message>
    <message>
        <source>Не удалось создать временную папку для LibreOffice: %1</source>
        <translation>Could not create a temporary folder for LibreOffice: %1</translation>
    </message>
    <message>
        <source>Не удалось запустить LibreOffice (%1): %2</source>
        <translation>Could not start LibreOffice (%1): %2</translation>
    </message>
    <message>
        <source>Работа LibreOffice прервана</source>
        <translation>LibreOffice was interrupted</translation>
    </message>
    <message>
        <source>LibreOffice не завершил работу за %1 с</source>
        <translation>LibreOffice did not finish within %1 s</translation>
    </message>
    <message>
        <source>LibreOffice завершился с ошибкой (код %1)%2</source>
        <translation>LibreOffice failed (code %1)%2</translation>
    </message>
    <message>
        <source>Файл протокола не найден: %1</source>
        <translation>Protocol file not found: %1</translation>
    </message>
    <message>
        <source>Не удалось создать папку %1</source>
        <translation>Could not create the folder %1</translation>
    </message>
    <message>
        <source>Не удалось заменить файл %1</source>
        <translation>Could not replace the file %1</translation>
    </message>
    <message>
        <source>LibreOffice не создал файл %1</source>
        <translation>LibreOffice did not create the file %1</translation>
    </message>
    <message>
        <source>Выполняется формирование отчета...</source>
        <translation>Creating the report...</translation>
    </message>
    <message>
        <source>Не найден шаблон протокола: %1</source>
        <translation>Protocol template not found: %1</translation>
    </message>
    <message>
        <source>Шаблон протокола %1 больше %2 МиБ</source>
        <translation>The protocol template %1 is larger than %2 MiB</translation>
    </message>
    <message>
        <source>Не удалось открыть шаблон протокола %1: %2</source>
        <translation>Could not open the protocol template %1: %2</translation>
    </message>
    <message>
        <source>Выполняется заполнение таблиц данными...</source>
        <translation>Filling the tables with data...</translation>
    </message>
    <message>
        <source>Шаблон протокола %1: %2</source>
        <translation>Protocol template %1: %2</translation>
    </message>
    <message>
        <source>Формирование протокола прервано</source>
        <translation>Creating the protocol was interrupted</translation>
    </message>
    <message>
        <source>Не удалось сохранить протокол %1: %2</source>
        <translation>Could not save the protocol %1: %2</translation>
    </message>
    <message>
        <source>Выполняется сохранение...</source>
        <translation>Saving...</translation>
    </message>
    <message>
        <source>Не удалось создать папку для протоколов: %1</source>
        <translation>Could not create the protocol folder: %1</translation>
    </message>
    <message>
        <source>Выполняется сохранение в PDF...</source>
        <translation>Saving as PDF...</translation>
    </message>
    <message>
        <source>Выполняется печать...</source>
        <translation>Printing...</translation>
    </message>
    <message>
        <source>Не удалось создать временную папку: %1</source>
        <translation>Could not create a temporary folder: %1</translation>
    </message>
</context>
<context>
    <name>CliBenchSupport</name>
    <message>
        <source> [Enter: Да, n: Нет] </source>
        <translation> [Enter: Yes, n: No] </translation>
    </message>
    <message>
        <source> [Enter: ОК, c: Отмена] </source>
        <translation> [Enter: OK, c: Cancel] </translation>
    </message>
</context>
<context>
    <name>CliCalibrateCommand</name>
    <message>
        <source> (ИПП)</source>
        <translation> (IPP)</translation>
    </message>
    <message>
        <source>%1	%2	%3	%4	АЦП %5	CALM %6	CAL0 %7	CALP %8</source>
        <translation>%1	%2	%3	%4	ADC %5	CALM %6	CAL0 %7	CALP %8</translation>
    </message>
    <message>
        <source>Калибратор: %1</source>
        <translation>Calibrator: %1</translation>
    </message>
    <message>
        <source>Юстировка завершена!</source>
        <translation>Adjustment completed!</translation>
    </message>
</context>
<context>
    <name>CliCheckCommand</name>
    <message>
        <source>Не удается найти файл:%1!
Калибровка невозможна!</source>
        <translation>Cannot find the file:%1!
Calibration is not possible!</translation>
    </message>
    <message>
        <source>Произошла ошибка:%1!</source>
        <translation>An error occurred:%1!</translation>
    </message>
    <message>
        <source>Проверьте существование шаблона файла:
</source>
        <translation>Check that the template file exists:
</translation>
    </message>
    <message>
        <source>

Выходной директории:
</source>
        <translation>

and the output folder:
</translation>
    </message>
    <message>
        <source>Калибратор: %1</source>
        <translation>Calibrator: %1</translation>
    </message>
    <message>
        <source>Произошла ошибка:
%1</source>
        <translation>An error occurred:
%1</translation>
    </message>
    <message>
        <source>Калибровка завершена!
Статистика:
Количество ошибок: %1
Количество предупреждений: %2</source>
        <translation>Calibration completed!
Statistics:
Errors: %1
Warnings: %2</translation>
    </message>
    <message>
        <source>Номер калибровки: %1</source>
        <translation>Calibration number: %1</translation>
    </message>
</context>
<context>
    <name>CliCommands</name>
    <message>
        <source>Регистратор</source>
        <translation>Recorder</translation>
    </message>
    <message>
        <source>ИПП</source>
        <translation>IPP</translation>
    </message>
    <message>
        <source>Не определён</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>Режим работы: %1</source>
        <translation>Operating mode: %1</translation>
    </message>
    <message>
        <source>Не удалось определить Com-порт!</source>
        <translation>Could not detect the COM port!</translation>
    </message>
    <message>
        <source>Текущий Com-порт: %1</source>
        <translation>Current COM port: %1</translation>
    </message>
</context>
<context>
    <name>CliDeviceCommands</name>
    <message>
        <source>Выполняется запись, синхронизация запрещена!</source>
        <translation>Recording is in progress, synchronization is not allowed!</translation>
    </message>
    <message>
        <source>Выполняется запись, запуск настроек длительности записи с кнопки запрещен!</source>
        <translation>Recording is in progress, the button recording duration settings are not available!</translation>
    </message>
    <message>
        <source>Выполняется запись: новую запись можно запустить после её остановки (record stop).</source>
        <translation>Recording is in progress: a new recording can be started once it is stopped (record stop).</translation>
    </message>
    <message>
        <source>Произошла ошибка при выполнении синхронизации, попробуйте еще раз!</source>
        <translation>An error occurred during synchronization, please try again!</translation>
    </message>
    <message>
        <source>часы прибора прочитать не удалось</source>
        <translation>the device clock could not be read</translation>
    </message>
    <message>
        <source>%1%2 с</source>
        <translation>%1%2 s</translation>
    </message>
    <message>
        <source>Расхождение часов до синхронизации: %1</source>
        <translation>Clock offset before synchronization: %1</translation>
    </message>
    <message>
        <source>Расхождение часов после синхронизации: %1</source>
        <translation>Clock offset after synchronization: %1</translation>
    </message>
    <message>
        <source>
Оценка размера записи: %1 байт, свободно: %2 байт. --yes продолжает.</source>
        <translation>
Estimated recording size: %1 bytes, free: %2 bytes. --yes continues.</translation>
    </message>
    <message>
        <source>Расхождение часов прибора и компьютера: %1</source>
        <translation>Offset between the device clock and the computer clock: %1</translation>
    </message>
    <message>
        <source>
(--no-sync: нет)</source>
        <translation>
(--no-sync: no)</translation>
    </message>
    <message>
        <source>Выполняется синхронизация...</source>
        <translation>Synchronizing...</translation>
    </message>
    <message>
        <source>Запись не выполняется; параметры последней записи:</source>
        <translation>No recording in progress; settings of the last recording:</translation>
    </message>
    <message>
        <source>Название объекта: %1</source>
        <translation>Object name: %1</translation>
    </message>
    <message>
        <source>Название Канал %1: %2</source>
        <translation>Channel %1 name: %2</translation>
    </message>
    <message>
        <source>Начало регистрации: %1</source>
        <translation>Recording start: %1</translation>
    </message>
    <message>
        <source>Окончание регистрации: %1</source>
        <translation>Recording end: %1</translation>
    </message>
    <message>
        <source>Период регистрации: %1</source>
        <translation>Recording period: %1</translation>
    </message>
    <message>
        <source> мс</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>Записывать напряжение АКБ: %1</source>
        <translation>Record battery voltage: %1</translation>
    </message>
    <message>
        <source>да</source>
        <translation>yes</translation>
    </message>
    <message>
        <source>нет</source>
        <translation>no</translation>
    </message>
    <message>
        <source>Запись не выполняется.</source>
        <translation>No recording in progress.</translation>
    </message>
    <message>
        <source>
(--yes: да)</source>
        <translation>
(--yes: yes)</translation>
    </message>
</context>
<context>
    <name>CliDumpCommand</name>
    <message>
        <source>Версия прошивки: %1</source>
        <translation>Firmware version: %1</translation>
    </message>
</context>
<context>
    <name>CliFileCommands</name>
    <message>
        <source>Связь с прибором прервана: %1</source>
        <translation>Connection to the device lost: %1</translation>
    </message>
    <message>
        <source>Прибор не прислал список файлов</source>
        <translation>The device did not send the file list</translation>
    </message>
    <message>
        <source>Прервано</source>
        <translation>Interrupted</translation>
    </message>
    <message>
        <source>Не удалось создать папку «%1»</source>
        <translation>Could not create the folder “%1”</translation>
    </message>
    <message>
        <source>В приборе нет файлов</source>
        <translation>There are no files on the device</translation>
    </message>
    <message>
        <source>Нет такого файла в приборе: %1</source>
        <translation>No such file on the device: %1</translation>
    </message>
    <message>
        <source>%1: загрузка...</source>
        <translation>%1: downloading...</translation>
    </message>
</context>
<context>
    <name>CliFirmwareCommands</name>
    <message>
        <source><byte value="xd"/>[%1%2] %3/%4 стр., повторов: %5   </source>
        <translation><byte value="xd"/>[%1%2] %3/%4 pages, repeats: %5   </translation>
    </message>
    <message>
        <source>Прошито: %1 из %2	Повторов: %3</source>
        <translation>Written: %1 of %2	Repeats: %3</translation>
    </message>
</context>
<context>
    <name>CliIppCommands</name>
    <message>
        <source>Выполняется запись, операция запрещена!</source>
        <translation>Recording is in progress, the operation is not allowed!</translation>
    </message>
    <message>
        <source>Выполняется запись, запуск настроек сопротивления реле ИПП запрещен!</source>
        <translation>Recording is in progress, the IPP relay resistance settings are not available!</translation>
    </message>
    <message>
        <source>Произошла ошибка при выполнении синхронизации, попробуйте еще раз!</source>
        <translation>An error occurred during synchronization, please try again!</translation>
    </message>
    <message>
        <source>Прибор работает не в режиме ИПП; --switch-mode переключает его в режим ИПП.</source>
        <translation>The device is not in IPP mode; --switch-mode switches it to IPP mode.</translation>
    </message>
    <message>
        <source>Временные точки, мс: %1</source>
        <translation>Time points, ms: %1</translation>
    </message>
    <message>
        <source>Прибор не прислал результатов измерения ИПП за %1 с.</source>
        <translation>The device sent no IPP measurement results within %1 s.</translation>
    </message>
    <message>
        <source>Измерение ИПП отменено.</source>
        <translation>IPP measurement canceled.</translation>
    </message>
    <message>
        <source>Переключение в режим ИПП...</source>
        <translation>Switching to IPP mode...</translation>
    </message>
    <message>
        <source>Выполняются измерения ИПП...</source>
        <translation>Measuring IPP...</translation>
    </message>
    <message>
        <source>Uпп[%1]: %2</source>
        <translation>Upp[%1]: %2</translation>
    </message>
    <message>
        <source> В</source>
        <translation> V</translation>
    </message>
    <message>
        <source>Аппроксимация: модель %1, A = %2, B = %3</source>
        <translation>Approximation: model %1, A = %2, B = %3</translation>
    </message>
    <message>
        <source>Отсчётов: %1 (через 400 мкс), отключение на отсчёте %2</source>
        <translation>Samples: %1 (every 400 µs), switch-off at sample %2</translation>
    </message>
    <message>
        <source>
Оценка размера записи: %1 байт, свободно: %2 байт. --force продолжает.</source>
        <translation>
Estimated recording size: %1 bytes, free: %2 bytes. --force continues.</translation>
    </message>
    <message>
        <source>Выполняется запись измерений ИПП...</source>
        <translation>Recording IPP measurements...</translation>
    </message>
    <message>
        <source>Время на приборе и компьютере не синхронизировано; выполняется синхронизация...</source>
        <translation>The device clock and the computer clock are not synchronized; synchronizing...</translation>
    </message>
    <message>
        <source>Сопротивление реле ИПП: %1 Ом</source>
        <translation>IPP relay resistance: %1 Ω</translation>
    </message>
</context>
<context>
    <name>CliSession</name>
    <message>
        <source>Произошла ошибка:
%1</source>
        <translation>An error occurred:
%1</translation>
    </message>
    <message>
        <source>Не удалось определить Com-порт!</source>
        <translation>Could not detect the COM port!</translation>
    </message>
</context>
<context>
    <name>CliUpdateCommands</name>
    <message>
        <source>Ошибка создания директории!
%1</source>
        <translation>Error creating the folder!
%1</translation>
    </message>
    <message>
        <source>Список обновлений: %1</source>
        <translation>Update list: %1</translation>
    </message>
    <message>
        <source>Раздел: %1</source>
        <translation>Section: %1</translation>
    </message>
    <message>
        <source>Текущая версия: %1</source>
        <translation>Current version: %1</translation>
    </message>
    <message>
        <source>Версия в списке: %1</source>
        <translation>Version in the list: %1</translation>
    </message>
    <message>
        <source>Архив: %1</source>
        <translation>Archive: %1</translation>
    </message>
    <message>
        <source>Файл: %1</source>
        <translation>File: %1</translation>
    </message>
</context>
<context>
    <name>DeviceLinkController</name>
    <message>
        <source>Информация</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Настройка зарядки прибора от USB сохранена успешно!</source>
        <translation>The device USB charging setting was saved successfully!</translation>
    </message>
    <message>
        <source>Не удалось изменить настройку зарядки прибора от USB!</source>
        <translation>Could not change the device USB charging setting!</translation>
    </message>
    <message>
        <source>Диапазоны каналов установлены успешно!</source>
        <translation>Channel ranges set successfully!</translation>
    </message>
    <message>
        <source>Не удалось установить диапазоны каналов!</source>
        <translation>Could not set the channel ranges!</translation>
    </message>
    <message>
        <source>Запись запущена успешно!</source>
        <translation>Recording started successfully!</translation>
    </message>
    <message>
        <source>Не удалось запустить запись!</source>
        <translation>Could not start recording!</translation>
    </message>
    <message>
        <source>Запись остановлена успешно!</source>
        <translation>Recording stopped successfully!</translation>
    </message>
    <message>
        <source>Не удалось остановить запись!</source>
        <translation>Could not stop recording!</translation>
    </message>
    <message>
        <source>Синхронизация времени выполнена успешно!</source>
        <translation>Time synchronized successfully!</translation>
    </message>
    <message>
        <source>Произошла ошибка при выполнении синхронизации, попробуйте еще раз!</source>
        <translation>An error occurred during synchronization, please try again!</translation>
    </message>
    <message>
        <source>Память прибора очищена успешно!</source>
        <translation>Device memory cleared successfully!</translation>
    </message>
    <message>
        <source>Не удалось очистить память!</source>
        <translation>Could not clear the memory!</translation>
    </message>
    <message>
        <source>Таймаут отключения установлен успешно!</source>
        <translation>Power-off timeout set successfully!</translation>
    </message>
    <message>
        <source>Не удалось установить таймаут отключения!</source>
        <translation>Could not set the power-off timeout!</translation>
    </message>
    <message>
        <source>Период регистрации при старте с кнопки установлен успешно!</source>
        <translation>Recording period for button start set successfully!</translation>
    </message>
    <message>
        <source>Не удалось установить период регистрации при старте с кнопки!</source>
        <translation>Could not set the recording period for button start!</translation>
    </message>
    <message>
        <source>Значение для источника тактирования часов установлено успешно!</source>
        <translation>Clock source set successfully!</translation>
    </message>
    <message>
        <source>Не удалось установить значение для источника тактирования часов!</source>
        <translation>Could not set the clock source!</translation>
    </message>
    <message>
        <source>Режим работы переключен успешно!</source>
        <translation>Operating mode switched successfully!</translation>
    </message>
    <message>
        <source>Не удалось переключить режим работы!</source>
        <translation>Could not switch the operating mode!</translation>
    </message>
    <message>
        <source>Сопротивление реле ИПП установлен успешно!</source>
        <translation>IPP relay resistance set successfully!</translation>
    </message>
    <message>
        <source>Не удалось установить сопротивления реле ИПП!</source>
        <translation>Could not set the IPP relay resistance!</translation>
    </message>
    <message>
        <source>Измерения ИПП записаны успешно!</source>
        <translation>IPP measurements recorded successfully!</translation>
    </message>
    <message>
        <source>Не удалось записать измерения ИПП!</source>
        <translation>Could not record the IPP measurements!</translation>
    </message>
    <message>
        <source>Временные точки установлены успешно!</source>
        <translation>Time points set successfully!</translation>
    </message>
    <message>
        <source>Не удалось установить временные точки!</source>
        <translation>Could not set the time points!</translation>
    </message>
    <message>
        <source>Длительность записи с кнопки установлена успешно!</source>
        <translation>Button recording duration set successfully!</translation>
    </message>
    <message>
        <source>Не удалось установить длительность записи с кнопки!</source>
        <translation>Could not set the button recording duration!</translation>
    </message>
    <message>
        <source>Выполняется синхронизация...</source>
        <translation>Synchronizing...</translation>
    </message>
    <message>
        <source>Выполняется чтение параметров...</source>
        <translation>Reading settings...</translation>
    </message>
    <message>
        <source>Выполняется очистка памяти...</source>
        <translation>Clearing memory...</translation>
    </message>
    <message>
        <source>Выполняется запись номера и даты производства...</source>
        <translation>Writing the serial number and manufacturing date...</translation>
    </message>
    <message>
        <source>Выполняется переключение в режим «Регистратор»...</source>
        <translation>Switching to “Recorder” mode...</translation>
    </message>
    <message>
        <source>Выполняется переключение в режим «ИПП»...</source>
        <translation>Switching to “IPP” mode...</translation>
    </message>
    <message>
        <source>Выполняется отмена измерений...</source>
        <translation>Canceling measurements...</translation>
    </message>
    <message>
        <source>Выполняется запуск измерений...</source>
        <translation>Starting measurements...</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Время на приборе: %1</source>
        <translation>Device time: %1</translation>
    </message>
</context>
<context>
    <name>DeviceLinkWorker</name>
    <message>
        <source>Ошибка контрольной суммы!</source>
        <translation>Checksum error!</translation>
    </message>
</context>
<context>
    <name>DeviceSession</name>
    <message>
        <source>Список файлов</source>
        <translation>File list</translation>
    </message>
    <message>
        <source>Обслуживание</source>
        <translation>Maintenance</translation>
    </message>
    <message>
        <source>Нет связи</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>Подключение…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>На связи (%1)</source>
        <translation>Connected (%1)</translation>
    </message>
    <message>
        <source>На связи (%1, № %2)</source>
        <translation>Connected (%1, No. %2)</translation>
    </message>
    <message>
        <source>Порт передан окну «%1»</source>
        <translation>Port handed over to the “%1” window</translation>
    </message>
    <message>
        <source>Ошибка (%1)</source>
        <translation>Error (%1)</translation>
    </message>
    <message>
        <source> · последний ответ в %1</source>
        <translation> · last answer at %1</translation>
    </message>
</context>
<context>
    <name>DialogParts</name>
    <message>
        <source>Загрузить последние настройки</source>
        <translation>Load last settings</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>DriverInfo</name>
    <message>
        <source>	Название: </source>
        <translation>	Name: </translation>
    </message>
    <message>
        <source>	Версия: </source>
        <translation>	Version: </translation>
    </message>
    <message>
        <source>	Описание: </source>
        <translation>	Description: </translation>
    </message>
</context>
<context>
    <name>DumpSession</name>
    <message>
        <source>%1 из %2 [%3%]</source>
        <translation>%1 of %2 [%3%]</translation>
    </message>
    <message>
        <source>Прошло времени: %1:%2:%3</source>
        <translation>Elapsed time: %1:%2:%3</translation>
    </message>
    <message>
        <source>Загрузка дампа памяти недоступна!<byte value="xd"/>
Требуется версия прошивка 0023 (или 2.06) и выше</source>
        <translation>Memory dump download is not available!<byte value="xd"/>
Firmware version 0023 (or 2.06) or later is required</translation>
    </message>
</context>
<context>
    <name>FileListSaving</name>
    <message>
        <source>ROZU «Zorivurid» (*.%1)</source>
        <translation>ROZU «Zorivurid» (*.%1)</translation>
    </message>
    <message>
        <source>ROZU «Zorivurid» - ИПП (*.%1)</source>
        <translation>ROZU «Zorivurid» - IPP (*.%1)</translation>
    </message>
    <message>
        <source>Все форматы (*.*)</source>
        <translation>All formats (*.*)</translation>
    </message>
</context>
<context>
    <name>FirmwarePackage</name>
    <message>
        <source>Прошивка не предназначена для данной модели прибора!</source>
        <translation>This firmware is not meant for this device model!</translation>
    </message>
    <message>
        <source>Превышен максимальный размер файла (%1 стр.)</source>
        <translation>The maximum file size is exceeded (%1 pages)</translation>
    </message>
    <message>
        <source>Прошивка повреждена!</source>
        <translation>The firmware is damaged!</translation>
    </message>
    <message>
        <source>Не удалось определить версию прошивки.<byte value="xd"/>
Возможно данная прошивка не предназначена для данной модели прибора!<byte value="xd"/>
Чтобы получить подробную информацию, обратитесь к производителю.</source>
        <translation>Could not determine the firmware version.<byte value="xd"/>
This firmware may not be meant for this device model!<byte value="xd"/>
For details, contact the manufacturer.</translation>
    </message>
    <message>
        <source>%1 (%2 стр.)</source>
        <translation>%1 (%2 pages)</translation>
    </message>
</context>
<context>
    <name>FirmwareWriter</name>
    <message>
        <source>Превышен максимальный размер файла (%1 стр.)</source>
        <translation>The maximum file size is exceeded (%1 pages)</translation>
    </message>
    <message>
        <source>Не удалось определить Com-порт!</source>
        <translation>Could not determine the COM port!</translation>
    </message>
    <message>
        <source>Текущий Com-порт: %1</source>
        <translation>Current COM port: %1</translation>
    </message>
    <message>
        <source>Произошла ошибка!<byte value="xd"/>
</source>
        <translation>An error occurred!<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>Отключение передачи данных...</source>
        <translation>Stopping the data stream...</translation>
    </message>
    <message>
        <source>Определение версии прошивки прибора...</source>
        <translation>Determining the device&apos;s firmware version...</translation>
    </message>
    <message>
        <source>Превышен таймаут ожидания данных!</source>
        <translation>Timed out waiting for data!</translation>
    </message>
    <message>
        <source>Ошибка анализа пакета данных!</source>
        <translation>Error parsing the data packet!</translation>
    </message>
    <message>
        <source>Ошибка контрольной суммы!</source>
        <translation>Checksum error!</translation>
    </message>
    <message>
        <source>Ошибка получения версии прошивки!</source>
        <translation>Error getting the firmware version!</translation>
    </message>
    <message>
        <source>Прошивка не предназначена для данной модели прибора!</source>
        <translation>This firmware is not meant for this device model!</translation>
    </message>
    <message>
        <source>Текущая версия прошивки %1</source>
        <translation>Current firmware version %1</translation>
    </message>
    <message>
        <source>Переход в режим перепрошивки...</source>
        <translation>Switching to firmware update mode...</translation>
    </message>
    <message>
        <source>Выполняется переподключение...</source>
        <translation>Reconnecting...</translation>
    </message>
    <message>
        <source>Прошито: 0	Повторов: 0</source>
        <translation>Written: 0	Repeats: 0</translation>
    </message>
    <message>
        <source>Версия загрузчика: %1</source>
        <translation>Bootloader version: %1</translation>
    </message>
    <message>
        <source>Прошито: %1 из %2	Повторов: %3</source>
        <translation>Written: %1 of %2	Repeats: %3</translation>
    </message>
    <message>
        <source>Прошивка завершена успешно! Прошито: %1 стр.</source>
        <translation>Firmware update completed successfully! Written: %1 pages</translation>
    </message>
    <message>
        <source>Заряд аккумулятора прибора %1 % — ниже %2 %.<byte value="xd"/>
Подключите прибор к внешнему питанию или зарядите его и повторите прошивку.</source>
        <translation>The device&apos;s battery charge is %1 %, below %2 %.<byte value="xd"/>
Connect the device to external power or charge it, then update the firmware again.</translation>
    </message>
    <message>
        <source>Потеряна связь с прибором!</source>
        <translation>Connection to the device lost!</translation>
    </message>
    <message>
        <source>Потеряна связь с прибором во время прошивки! Прошито: %1 из %2 стр.</source>
        <translation>Connection to the device lost during the firmware update! Written: %1 of %2 pages</translation>
    </message>
    <message>
        <source>Превышен тайм-аут ожидания!</source>
        <translation>Wait timed out!</translation>
    </message>
</context>
<context>
    <name>InstrumentDrivers</name>
    <message>
        <source>Ручная</source>
        <translation>Manual</translation>
    </message>
</context>
<context>
    <name>IppDialogsLogic</name>
    <message>
        <source>Недостаточно места во внутренней энергонезависимой памяти прибора!<byte value="xd"/>
Вы желаете продолжить?</source>
        <translation>Not enough space in the device&apos;s internal non-volatile memory!<byte value="xd"/>
Do you want to continue?</translation>
    </message>
    <message>
        <source>Значение должно быть кратно %1!</source>
        <translation>The value must be a multiple of %1!</translation>
    </message>
    <message>
        <source>Значение должно быть в пределах от %1 до %2!</source>
        <translation>The value must be between %1 and %2!</translation>
    </message>
    <message>
        <source>Uпп[%1]</source>
        <translation>Upp[%1]</translation>
    </message>
</context>
<context>
    <name>IppPanelLogic</name>
    <message>
        <source>Выполняется запись, операция запрещена!</source>
        <translation>Recording in progress, the operation is not allowed!</translation>
    </message>
    <message>
        <source>Продолжить текущее измерение или начать новое измерение?<byte value="xd"/>
</source>
        <translation>Continue the current measurement or start a new one?<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>Да - начать новое измерение, Нет - продолжить</source>
        <translation>Yes - start a new measurement, No - continue</translation>
    </message>
    <message>
        <source>Выполняется отмена измерений...</source>
        <translation>Cancelling the measurements...</translation>
    </message>
    <message>
        <source>Выполняется запуск измерений...</source>
        <translation>Starting the measurements...</translation>
    </message>
    <message>
        <source>Выполняется запуск настроек временных точек для расчета ИПП...</source>
        <translation>Opening the time point settings for the IPP calculation...</translation>
    </message>
</context>
<context>
    <name>LinkFailure</name>
    <message>
        <source> Добавьте пользователя в группу dialout (sudo usermod -aG dialout $USER) и войдите в систему заново.</source>
        <translation> Add the user to the dialout group (sudo usermod -aG dialout $USER) and log in again.</translation>
    </message>
    <message>
        <source>Com-порт не выбран: прибор не найден среди подключённых устройств. Подключите прибор кабелем USB или выберите порт в списке.</source>
        <translation>No COM port selected: the device was not found among the connected devices. Connect the device with a USB cable or choose a port from the list.</translation>
    </message>
    <message>
        <source>Порт %1 не найден: прибор отключён или указан неверный порт.</source>
        <translation>Port %1 not found: the device is disconnected or the wrong port is specified.</translation>
    </message>
    <message>
        <source>Порт %1 занят другой программой. Закройте её и подключитесь снова.</source>
        <translation>Port %1 is in use by another program. Close it and connect again.</translation>
    </message>
    <message>
        <source>Нет доступа к порту %1.</source>
        <translation>No access to port %1.</translation>
    </message>
    <message>
        <source>%1 не является последовательным портом.</source>
        <translation>%1 is not a serial port.</translation>
    </message>
    <message>
        <source>Связь с прибором через порт %1 прервана: прибор отключён.</source>
        <translation>Connection to the device through port %1 lost: the device was disconnected.</translation>
    </message>
    <message>
        <source>Прибор не отвечает: нет ответа в течение %1 с.</source>
        <translation>The device is not responding: no answer for %1 s.</translation>
    </message>
    <message>
        <source>Ответы прибора не проходят проверку контрольной суммы (%1 подряд за %2 с): помехи на линии или неисправный кабель.</source>
        <translation>The device&apos;s answers fail the checksum check (%1 in a row within %2 s): line interference or a faulty cable.</translation>
    </message>
    <message>
        <source>Не удалось работать с портом %1.</source>
        <translation>Could not use port %1.</translation>
    </message>
    <message>
        <source>Произошла ошибка:
%1</source>
        <translation>An error occurred:
%1</translation>
    </message>
</context>
<context>
    <name>LocationLookup</name>
    <message>
        <source>Нет доступа к сведениям о местоположении</source>
        <translation>No access to location information</translation>
    </message>
    <message>
        <source>Источник местоположения недоступен</source>
        <translation>The location source is unavailable</translation>
    </message>
    <message>
        <source>Местоположение не получено за отведённое время</source>
        <translation>No location was received in the allotted time</translation>
    </message>
    <message>
        <source>Ошибка источника местоположения</source>
        <translation>Location source error</translation>
    </message>
    <message>
        <source>Готово</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>Произошла ошибка:
TLS недоступен (</source>
        <translation>An error occurred:
TLS is not available (</translation>
    </message>
    <message>
        <source>Подключение отсутствует</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>Подключен</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Ожидание заголовка</source>
        <translation>Waiting for the header</translation>
    </message>
    <message>
        <source>Ожидание контента</source>
        <translation>Waiting for the content</translation>
    </message>
    <message>
        <source>Время ожидания ответа истекло</source>
        <translation>The response timed out</translation>
    </message>
    <message>
        <source>Ответ длиннее %1 байт</source>
        <translation>The response is longer than %1 bytes</translation>
    </message>
    <message>
        <source>Контент получен</source>
        <translation>Content received</translation>
    </message>
</context>
<context>
    <name>MainFormLogic</name>
    <message>
        <source>Блок питания</source>
        <translation>Power supply</translation>
    </message>
    <message>
        <source>Аккумулятор</source>
        <translation>Battery</translation>
    </message>
    <message>
        <source>Зарядка АКБ</source>
        <translation>Battery charging</translation>
    </message>
    <message>
        <source>Разрядка АКБ</source>
        <translation>Battery discharging</translation>
    </message>
    <message>
        <source>Источник питания: </source>
        <translation>Power source: </translation>
    </message>
    <message>
        <source>Состояние аккумулятора: </source>
        <translation>Battery state: </translation>
    </message>
    <message>
        <source>Напряжение АКБ: %1</source>
        <translation>Battery voltage: %1</translation>
    </message>
    <message>
        <source>Уровень заряда: %1</source>
        <translation>Charge level: %1</translation>
    </message>
    <message>
        <source>Напряжение питания: %1</source>
        <translation>Supply voltage: %1</translation>
    </message>
    <message>
        <source>Температура: %1</source>
        <translation>Temperature: %1</translation>
    </message>
    <message>
        <source>Полный объем: %1 (%2 байт)</source>
        <translation>Total size: %1 (%2 bytes)</translation>
    </message>
    <message>
        <source>Свободно: %1 (%2 байт)</source>
        <translation>Free: %1 (%2 bytes)</translation>
    </message>
    <message>
        <source>Занято: %1 (%2 байт)</source>
        <translation>Used: %1 (%2 bytes)</translation>
    </message>
    <message>
        <source>Использовано: %1%</source>
        <translation>Usage: %1%</translation>
    </message>
    <message>
        <source>Выполняется отключение передачи данных (измерений) перед юстировкой...</source>
        <translation>Stopping the data (measurement) transfer before the adjustment...</translation>
    </message>
    <message>
        <source>Выполняется отключение передачи данных (измерений) перед калибровкой...</source>
        <translation>Stopping the data (measurement) transfer before the calibration...</translation>
    </message>
    <message>
        <source>Выполняется отключение передачи данных перед прошивкой...</source>
        <translation>Stopping the data transfer before the firmware update...</translation>
    </message>
    <message>
        <source>Выполняется отключение передачи данных...</source>
        <translation>Stopping the data transfer...</translation>
    </message>
    <message>
        <source>Юстировка</source>
        <translation>Adjustment</translation>
    </message>
    <message>
        <source>Калибровка</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>Прошивка</source>
        <translation>Firmware update</translation>
    </message>
    <message>
        <source>Проверка платы</source>
        <translation>Board check</translation>
    </message>
    <message>
        <source>Проверка входной платы</source>
        <translation>Input board check</translation>
    </message>
    <message>
        <source>Выполняется запись, загрузка списка файлов запрещена!</source>
        <translation>Recording is in progress; loading the file list is not allowed!</translation>
    </message>
    <message>
        <source>Загрузка файлов недоступна!</source>
        <translation>Loading files is not available!</translation>
    </message>
    <message>
        <source>Загрузка файлов недоступна!<byte value="xd"/>
Требуется версия прошивка 2.04 и выше</source>
        <translation>Loading files is not available!<byte value="xd"/>
Firmware version 2.04 or later is required</translation>
    </message>
    <message>
        <source>Остановить запись</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>Начать запись</source>
        <translation>Start recording</translation>
    </message>
    <message>
        <source>Не определён</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>Регистратор</source>
        <translation>Recorder</translation>
    </message>
    <message>
        <source>ИПП</source>
        <translation>IPP</translation>
    </message>
</context>
<context>
    <name>OptionTree</name>
    <message>
        <source>Библиотеки</source>
        <translation>Libraries</translation>
    </message>
    <message>
        <source>Параметры</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <source>Юстировка</source>
        <translation>Adjustment</translation>
    </message>
    <message>
        <source>Калибровка</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>Внешний вид</source>
        <translation>Appearance</translation>
    </message>
</context>
<context>
    <name>ParameterDialogsLogic</name>
    <message>
        <source>0.25 секунд</source>
        <translation>0.25 seconds</translation>
    </message>
    <message>
        <source>0.5 секунд</source>
        <translation>0.5 seconds</translation>
    </message>
    <message>
        <source>1 секунда</source>
        <translation>1 second</translation>
    </message>
    <message>
        <source>2 секунды</source>
        <translation>2 seconds</translation>
    </message>
    <message>
        <source>5 секунд</source>
        <translation>5 seconds</translation>
    </message>
    <message>
        <source>10 секунд</source>
        <translation>10 seconds</translation>
    </message>
    <message>
        <source>20 секунд</source>
        <translation>20 seconds</translation>
    </message>
    <message>
        <source>30 секунд</source>
        <translation>30 seconds</translation>
    </message>
    <message>
        <source>1 минута</source>
        <translation>1 minute</translation>
    </message>
    <message>
        <source>2 минуты</source>
        <translation>2 minutes</translation>
    </message>
    <message>
        <source>10 минут</source>
        <translation>10 minutes</translation>
    </message>
    <message>
        <source>30 минут</source>
        <translation>30 minutes</translation>
    </message>
    <message>
        <source>60 минут</source>
        <translation>60 minutes</translation>
    </message>
    <message>
        <source> мин</source>
        <translation> min</translation>
    </message>
    <message>
        <source>Источник тактирования часов: внешний кварцевый резонатор</source>
        <translation>Clock source: external crystal oscillator</translation>
    </message>
    <message>
        <source>Источник тактирования часов: внутренний RC – генератор</source>
        <translation>Clock source: internal RC oscillator</translation>
    </message>
    <message>
        <source>Заполните поле номер прибора!</source>
        <translation>Fill in the device number!</translation>
    </message>
    <message>
        <source>%1 (%2 байт)</source>
        <translation>%1 (%2 bytes)</translation>
    </message>
    <message>
        <source>Выполняется запись, очистка памяти запрещена!</source>
        <translation>Recording is in progress; clearing the memory is not allowed!</translation>
    </message>
    <message>
        <source>Будут удалены все данные с устройства, стереть память?</source>
        <translation>All data on the device will be deleted. Erase the memory?</translation>
    </message>
    <message>
        <source>Выполняется запись, операция запрещена!</source>
        <translation>Recording is in progress; the operation is not allowed!</translation>
    </message>
    <message>
        <source>Выполняется запись, запуск настроек таймаута отключения запрещен!</source>
        <translation>Recording is in progress; the power-off timeout settings cannot be opened!</translation>
    </message>
    <message>
        <source>Выполняется запись, запуск настроек периода регистрации при старте с кнопки запрещен!</source>
        <translation>Recording is in progress; the button recording period settings cannot be opened!</translation>
    </message>
    <message>
        <source>Выполняется запись, запуск настроек источника тактирования часов запрещен!</source>
        <translation>Recording is in progress; the clock source settings cannot be opened!</translation>
    </message>
    <message>
        <source>Выполняется запись, запуск настроек сопротивления реле ИПП запрещен!</source>
        <translation>Recording is in progress; the IPP relay resistance settings cannot be opened!</translation>
    </message>
    <message>
        <source>Выполняется запуск настроек таймаута отключения...</source>
        <translation>Opening the power-off timeout settings...</translation>
    </message>
    <message>
        <source>Выполняется запуск настроек периода регистрации при старте с кнопки...</source>
        <translation>Opening the button recording period settings...</translation>
    </message>
    <message>
        <source>Выполняется запуск настроек источника тактирования часов...</source>
        <translation>Opening the clock source settings...</translation>
    </message>
    <message>
        <source>Выполняется запуск настроек сопротивления реле ИПП...</source>
        <translation>Opening the IPP relay resistance settings...</translation>
    </message>
    <message>
        <source>Таймаут отключения установлен успешно!</source>
        <translation>The power-off timeout was set successfully!</translation>
    </message>
    <message>
        <source>Период регистрации при старте с кнопки установлен успешно!</source>
        <translation>The button recording period was set successfully!</translation>
    </message>
    <message>
        <source>Значение для источника тактирования часов установлено успешно!</source>
        <translation>The clock source value was set successfully!</translation>
    </message>
    <message>
        <source>Сопротивление реле ИПП установлен успешно!</source>
        <translation>The IPP relay resistance was set successfully!</translation>
    </message>
    <message>
        <source>Не удалось установить таймаут отключения!</source>
        <translation>Could not set the power-off timeout!</translation>
    </message>
    <message>
        <source>Не удалось установить период регистрации при старте с кнопки!</source>
        <translation>Could not set the button recording period!</translation>
    </message>
    <message>
        <source>Не удалось установить значение для источника тактирования часов!</source>
        <translation>Could not set the clock source value!</translation>
    </message>
    <message>
        <source>Не удалось установить сопротивления реле ИПП!</source>
        <translation>Could not set the IPP relay resistance!</translation>
    </message>
</context>
<context>
    <name>Prompter</name>
    <message>
        <source>Предупреждение</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Информация</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Подтверждение</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>RecordingOptionsLogic</name>
    <message>
        <source>0.25 секунд</source>
        <translation>0.25 seconds</translation>
    </message>
    <message>
        <source>0.5 секунд</source>
        <translation>0.5 seconds</translation>
    </message>
    <message>
        <source>1 секунда</source>
        <translation>1 second</translation>
    </message>
    <message>
        <source>2 секунды</source>
        <translation>2 seconds</translation>
    </message>
    <message>
        <source>5 секунд</source>
        <translation>5 seconds</translation>
    </message>
    <message>
        <source>10 секунд</source>
        <translation>10 seconds</translation>
    </message>
    <message>
        <source>20 секунд</source>
        <translation>20 seconds</translation>
    </message>
    <message>
        <source>30 секунд</source>
        <translation>30 seconds</translation>
    </message>
    <message>
        <source>1 минута</source>
        <translation>1 minute</translation>
    </message>
    <message>
        <source>2 минуты</source>
        <translation>2 minutes</translation>
    </message>
    <message>
        <source>10 минут</source>
        <translation>10 minutes</translation>
    </message>
    <message>
        <source>30 минут</source>
        <translation>30 minutes</translation>
    </message>
    <message>
        <source>60 минут</source>
        <translation>60 minutes</translation>
    </message>
    <message>
        <source>Ввод символа «%1» запрещен!</source>
        <translation>The character “%1” is not allowed!</translation>
    </message>
    <message>
        <source>Превышен лимит на максимальное количество символов</source>
        <translation>The maximum number of characters has been exceeded</translation>
    </message>
    <message>
        <source>Исправьте значения параметров в полях «Дата регистрация»</source>
        <translation>Correct the values in the “Recording date” fields</translation>
    </message>
    <message>
        <source>Недостаточно места во внутренней энергонезависимой памяти прибора!<byte value="xd"/>
Вы желаете продолжить?</source>
        <translation>Not enough space in the device’s internal non-volatile memory!<byte value="xd"/>
Do you want to continue?</translation>
    </message>
    <message>
        <source>Вы хотите остановить запись?</source>
        <translation>Do you want to stop recording?</translation>
    </message>
    <message>
        <source>Время на приборе и компьютере не синхронизировано.<byte value="xd"/>
Выполнить синхронизацию?</source>
        <translation>The device and computer clocks are not synchronized.<byte value="xd"/>
Synchronize them now?</translation>
    </message>
    <message>
        <source>Восстановить последние настройки?</source>
        <translation>Restore the last settings?</translation>
    </message>
    <message>
        <source>Широта: </source>
        <translation>Latitude: </translation>
    </message>
    <message>
        <source>
Долгота: </source>
        <translation>
Longitude: </translation>
    </message>
    <message>
        <source>Местоположение определено
</source>
        <translation>Location determined
</translation>
    </message>
    <message>
        <source>Местоположение не определено</source>
        <translation>Location not determined</translation>
    </message>
    <message>
        <source>Сенсоры не обнаружены!</source>
        <translation>No sensors found!</translation>
    </message>
    <message>
        <source>Пытаюсь определить
местоположение на основе сети...</source>
        <translation>Trying to determine
the location from the network...</translation>
    </message>
    <message>
        <source>Произошла ошибка. Код ошибки %1 (%2)</source>
        <translation>An error occurred. Error code %1 (%2)</translation>
    </message>
    <message>
        <source>менее 1 мин</source>
        <translation>less than 1 min</translation>
    </message>
    <message>
        <source>более 100 лет</source>
        <translation>more than 100 years</translation>
    </message>
    <message>
        <source>%1 сут</source>
        <translation>%1 d</translation>
    </message>
    <message>
        <source>%1 ч</source>
        <translation>%1 h</translation>
    </message>
    <message>
        <source>%1 мин</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>Размер записи: %1 (свободная память прибора неизвестна)</source>
        <translation>Recording size: %1 (the device’s free memory is unknown)</translation>
    </message>
    <message>
        <source>Размер записи: %1 (свободной памяти нет)</source>
        <translation>Recording size: %1 (no free memory)</translation>
    </message>
    <message>
        <source>Размер записи: %1 (менее 1% свободной памяти)</source>
        <translation>Recording size: %1 (less than 1% of the free memory)</translation>
    </message>
    <message>
        <source>Размер записи: %1 (%2% свободной памяти)</source>
        <translation>Recording size: %1 (%2% of the free memory)</translation>
    </message>
    <message>
        <source>Памяти хватит на: неизвестно (прибор не сообщил свободную память)</source>
        <translation>Memory lasts for: unknown (the device has not reported its free memory)</translation>
    </message>
    <message>
        <source>Памяти хватит на: свободной памяти не хватит даже на начало записи</source>
        <translation>Memory lasts for: the free memory is not enough even to start the recording</translation>
    </message>
    <message>
        <source>Памяти хватит на: %1</source>
        <translation>Memory lasts for: %1</translation>
    </message>
    <message>
        <source>Заполнится: неизвестно</source>
        <translation>Full at: unknown</translation>
    </message>
    <message>
        <source>Заполнится: сразу</source>
        <translation>Full at: immediately</translation>
    </message>
    <message>
        <source>Заполнится: позже любого возможного окончания</source>
        <translation>Full at: later than any possible end</translation>
    </message>
    <message>
        <source>Заполнится: %1</source>
        <translation>Full at: %1</translation>
    </message>
    <message>
        <source>Выбранное окончание: неизвестно, поместится ли запись</source>
        <translation>Chosen end: unknown whether the recording fits</translation>
    </message>
    <message>
        <source>Выбранное окончание: сначала исправьте время начала и окончания</source>
        <translation>Chosen end: correct the start and end times first</translation>
    </message>
    <message>
        <source>Выбранное окончание: помещается</source>
        <translation>Chosen end: fits</translation>
    </message>
    <message>
        <source>Выбранное окончание: не помещается — запись остановится при заполнении памяти</source>
        <translation>Chosen end: does not fit — the recording will stop when the memory is full</translation>
    </message>
    <message>
        <source>АКБ: нет данных</source>
        <translation>Battery: no data</translation>
    </message>
    <message>
        <source>АКБ: %1 · %2 · %3</source>
        <translation>Battery: %1 · %2 · %3</translation>
    </message>
    <message>
        <source>АКБ: %1 (%2) · %3 · %4</source>
        <translation>Battery: %1 (%2) · %3 · %4</translation>
    </message>
</context>
<context>
    <name>TAboutBox</name>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Версия: </source>
        <translation>Version: </translation>
    </message>
    <message>
        <source>Двойной щелчок копирует версию</source>
        <translation>Double-click to copy the version</translation>
    </message>
    <message>
        <source>© %s ООО «РОЗУ»</source>
        <translation>© %s ROZU LLC</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TBenchOutcome</name>
    <message>
        <source>Переключатель</source>
        <translation>Switch</translation>
    </message>
    <message>
        <source>Калибратор</source>
        <translation>Calibrator</translation>
    </message>
    <message>
        <source>Произошла ошибка:</source>
        <translation>An error occurred:</translation>
    </message>
</context>
<context>
    <name>TCalibrationRun</name>
    <message>
        <source>Номер юстировки: %1</source>
        <translation>Adjustment number: %1</translation>
    </message>
    <message>
        <source>Вы не подтвердили запись номера, юстировка прервана!</source>
        <translation>You did not confirm writing the number; the adjustment was stopped!</translation>
    </message>
    <message>
        <source>Ошибка определения режима работы...</source>
        <translation>Error detecting the operating mode...</translation>
    </message>
    <message>
        <source>Ошибка переключения в режим Регистратор</source>
        <translation>Error switching to recorder mode</translation>
    </message>
    <message>
        <source>Ошибка переключения в режим ИПП</source>
        <translation>Error switching to IPP mode</translation>
    </message>
    <message>
        <source>Калибратор не может подать значение %1</source>
        <translation>The calibrator cannot apply the value %1</translation>
    </message>
    <message>
        <source>Ошибка запроса АЦП</source>
        <translation>ADC request error</translation>
    </message>
    <message>
        <source>Ошибка запроса хранимых АЦП</source>
        <translation>Stored ADC request error</translation>
    </message>
    <message>
        <source>Ошибка вычисления юстировок %1 DC (%2)</source>
        <translation>Error computing the adjustment of %1 DC (%2)</translation>
    </message>
</context>
<context>
    <name>TCalibrationTableModel</name>
    <message>
        <source> (ИПП)</source>
        <translation> (IPP)</translation>
    </message>
</context>
<context>
    <name>TCheckOutcome</name>
    <message>
        <source>Калибровка завершена!</source>
        <translation>Calibration finished!</translation>
    </message>
    <message>
        <source><byte value="xd"/>
Статистика:<byte value="xd"/>
Количество ошибок: %1<byte value="xd"/>
Количество предупреждений: %2</source>
        <translation><byte value="xd"/>
Statistics:<byte value="xd"/>
Errors: %1<byte value="xd"/>
Warnings: %2</translation>
    </message>
    <message>
        <source><byte value="xd"/>
Вы хотите получить рекомендации?</source>
        <translation><byte value="xd"/>
Do you want to see the recommendations?</translation>
    </message>
</context>
<context>
    <name>TCheckRun</name>
    <message>
        <source>Номер калибровки: %1</source>
        <translation>Calibration number: %1</translation>
    </message>
    <message>
        <source>Ошибка определения режима работы...</source>
        <translation>Error detecting the operating mode...</translation>
    </message>
    <message>
        <source>Ошибка переключения в режим Регистратор</source>
        <translation>Error switching to recorder mode</translation>
    </message>
    <message>
        <source>Ошибка переключения в режим ИПП</source>
        <translation>Error switching to IPP mode</translation>
    </message>
    <message>
        <source>Ошибка запроса измеренных данных</source>
        <translation>Measured data request error</translation>
    </message>
    <message>
        <source>Ошибка вычисления значений для %1 DC (%2 B(мА))<byte value="xd"/>
(%3)</source>
        <translation>Error computing the values for %1 DC (%2 V(mA))<byte value="xd"/>
(%3)</translation>
    </message>
</context>
<context>
    <name>TDeviceIRState</name>
    <message numerus="yes">
        <source>%n год</source>
        <translation>
            <numerusform>%n year</numerusform>
            <numerusform>%n years</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n месяц</source>
        <translation>
            <numerusform>%n month</numerusform>
            <numerusform>%n months</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n день</source>
        <translation>
            <numerusform>%n day</numerusform>
            <numerusform>%n days</numerusform>
        </translation>
    </message>
    <message>
        <source>Серийный номер: </source>
        <translation>Serial number: </translation>
    </message>
    <message>
        <source>Дата производства: </source>
        <translation>Manufacturing date: </translation>
    </message>
    <message>
        <source>Версия прошивки: </source>
        <translation>Firmware version: </translation>
    </message>
    <message>
        <source> В</source>
        <translation> V</translation>
    </message>
    <message>
        <source>Отключен</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>Шунт </source>
        <translation>Shunt </translation>
    </message>
    <message>
        <source> мА</source>
        <translation> mA</translation>
    </message>
    <message>
        <source> А</source>
        <translation> A</translation>
    </message>
    <message>
        <source>Диапазон %1 В</source>
        <translation>Range %1 V</translation>
    </message>
    <message>
        <source>Превышение</source>
        <translation>Overrange</translation>
    </message>
    <message>
        <source> мВ</source>
        <translation> mV</translation>
    </message>
    <message>
        <source>Идёт запись...</source>
        <translation>Recording...</translation>
    </message>
    <message>
        <source>Ожидание начала записи...</source>
        <translation>Waiting for recording to start...</translation>
    </message>
    <message>
        <source>Источник тактирования часов: внешний кварцевый резонатор</source>
        <translation>Clock source: external crystal oscillator</translation>
    </message>
    <message>
        <source>Источник тактирования часов: внутренний RC – генератор</source>
        <translation>Clock source: internal RC oscillator</translation>
    </message>
</context>
<context>
    <name>TFileDatas</name>
    <message>
        <source>Не удалось записать файл «%1»: %2</source>
        <translation>Could not write the file “%1”: %2</translation>
    </message>
    <message>
        <source> • Ошибка загрузки файла</source>
        <translation> • File download error</translation>
    </message>
    <message>
        <source> • Файл загружен</source>
        <translation> • File downloaded</translation>
    </message>
    <message>
        <source> • Подождите...</source>
        <translation> • Please wait...</translation>
    </message>
    <message>
        <source> • Анализ файла...</source>
        <translation> • Analyzing the file...</translation>
    </message>
    <message>
        <source> • Загружено %1 (%2%)</source>
        <translation> • Downloaded %1 (%2%)</translation>
    </message>
    <message>
        <source> • Выполняется отмена...</source>
        <translation> • Canceling...</translation>
    </message>
</context>
<context>
    <name>TFileListSession</name>
    <message>
        <source>Загружено: %1 из %2</source>
        <translation>Downloaded: %1 of %2</translation>
    </message>
    <message>
        <source>Прибор не прислал список файлов</source>
        <translation>The device did not send the file list</translation>
    </message>
    <message>
        <source>Прибор не отвечает на запрос файла</source>
        <translation>The device does not answer the file request</translation>
    </message>
    <message>
        <source>Прибор перестал присылать данные файла</source>
        <translation>The device stopped sending file data</translation>
    </message>
    <message>
        <source>Файл приходит с ошибками: превышено число повторов</source>
        <translation>The file arrives with errors: too many repeats</translation>
    </message>
    <message>
        <source>Прибор присылает пустые пакеты</source>
        <translation>The device sends empty packets</translation>
    </message>
    <message>
        <source>Прибор отказал в выдаче файла «%1»</source>
        <translation>The device refused to send the file “%1”</translation>
    </message>
</context>
<context>
    <name>TFormAUValue</name>
    <message>
        <source>Изменить значение</source>
        <translation>Change value</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TFormBackup</name>
    <message>
        <source>Дамп памяти</source>
        <translation>Memory dump</translation>
    </message>
    <message>
        <source>Получить дамп памяти</source>
        <translation>Get memory dump</translation>
    </message>
    <message>
        <source>Сохранить дамп в файл</source>
        <translation>Save dump to file</translation>
    </message>
    <message>
        <source>Для отмены передачи нажмите одновременно три кнопки на приборе</source>
        <translation>To cancel the transfer, press all three buttons on the device at once</translation>
    </message>
    <message>
        <source>Версия прошивки: %1</source>
        <translation>Firmware version: %1</translation>
    </message>
    <message>
        <source>Не удалось сохранить файл «%1»:
%2</source>
        <translation>Could not save the file “%1”:
%2</translation>
    </message>
    <message>
        <source>Сохранение</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>ROZU «Zorivurid» дамп (*.%1)</source>
        <translation>ROZU «Zorivurid» dump (*.%1)</translation>
    </message>
</context>
<context>
    <name>TFormButtonRec</name>
    <message>
        <source>Установить длительность записи с кнопки</source>
        <translation>Set the button recording duration</translation>
    </message>
    <message>
        <source>Длительность записи с кнопки</source>
        <translation>Button recording duration</translation>
    </message>
    <message>
        <source>Часы:</source>
        <translation>Hours:</translation>
    </message>
    <message>
        <source>Минуты:</source>
        <translation>Minutes:</translation>
    </message>
    <message>
        <source>Секунды:</source>
        <translation>Seconds:</translation>
    </message>
</context>
<context>
    <name>TFormCAUSB</name>
    <message>
        <source>1 DC 1 B</source>
        <translation>1 DC 1 V</translation>
    </message>
    <message>
        <source>1 DC 10 B</source>
        <translation>1 DC 10 V</translation>
    </message>
    <message>
        <source>1 DC 100 B</source>
        <translation>1 DC 100 V</translation>
    </message>
    <message>
        <source>2 DC 1 B</source>
        <translation>2 DC 1 V</translation>
    </message>
    <message>
        <source>2 DC 10 B</source>
        <translation>2 DC 10 V</translation>
    </message>
    <message>
        <source>2 DC 10 B (ИПП)</source>
        <translation>2 DC 10 V (IPP)</translation>
    </message>
    <message>
        <source>3 DC 0.1 B</source>
        <translation>3 DC 0.1 V</translation>
    </message>
    <message>
        <source>3 DC 1 B</source>
        <translation>3 DC 1 V</translation>
    </message>
    <message>
        <source>3 DC 30 мА</source>
        <translation>3 DC 30 mA</translation>
    </message>
    <message>
        <source>Не удается найти файл:%1!<byte value="xd"/>
Юстировка невозможна!</source>
        <translation>Cannot find the file:%1!<byte value="xd"/>
Adjustment is not possible!</translation>
    </message>
    <message>
        <source>Выполняется юстировка, вы действительно хотите оставить юстировку?</source>
        <translation>An adjustment is in progress. Do you really want to abandon it?</translation>
    </message>
    <message>
        <source>Юстировка завершена!</source>
        <translation>Adjustment finished!</translation>
    </message>
    <message>
        <source>Записать значения АЦП для %1 DC (%2 мА)</source>
        <translation>Write the ADC values for %1 DC (%2 mA)</translation>
    </message>
    <message>
        <source>Записать значения АЦП для %1 DC (%2 B)</source>
        <translation>Write the ADC values for %1 DC (%2 V)</translation>
    </message>
    <message>
        <source>Юстировка</source>
        <translation>Adjustment</translation>
    </message>
    <message>
        <source>Параметры</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Вид</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Выбрать все</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>Записать номер при юстировке</source>
        <translation>Write the number during adjustment</translation>
    </message>
    <message>
        <source>Запустить калибровку после юстировки</source>
        <translation>Start calibration after adjustment</translation>
    </message>
    <message>
        <source>Начать юстировку</source>
        <translation>Start adjustment</translation>
    </message>
    <message>
        <source>Сохранить таблицу</source>
        <translation>Save table</translation>
    </message>
    <message>
        <source>Сохранить строки таблицы с показаниями АЦП в файл CSV</source>
        <translation>Save the table rows with the ADC readings to a CSV file</translation>
    </message>
    <message>
        <source>Каналы для юстировки</source>
        <translation>Channels to adjust</translation>
    </message>
    <message>
        <source>Тип калибровки:</source>
        <translation>Calibration type:</translation>
    </message>
    <message>
        <source>Показать сообщение после завершения юстировки</source>
        <translation>Show a message when the adjustment is finished</translation>
    </message>
    <message>
        <source>Время юстировки: </source>
        <translation>Adjustment time: </translation>
    </message>
    <message>
        <source>Юстировка: %1</source>
        <translation>Adjustment: %1</translation>
    </message>
    <message>
        <source>Остановить юстировку</source>
        <translation>Stop adjustment</translation>
    </message>
    <message>
        <source>Время юстировки: 00:00:00</source>
        <translation>Adjustment time: 00:00:00</translation>
    </message>
    <message>
        <source>Произошла ошибка:%1</source>
        <translation>An error occurred:%1</translation>
    </message>
    <message>
        <source>Файлы CSV (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>Не удалось сохранить таблицу:<byte value="xd"/>
%1<byte value="xd"/>
%2</source>
        <translation>Could not save the table:<byte value="xd"/>
%1<byte value="xd"/>
%2</translation>
    </message>
    <message>
        <source>Записать номер и дату</source>
        <translation>Write number and date</translation>
    </message>
</context>
<context>
    <name>TFormChartIPP</name>
    <message>
        <source>График ИПП</source>
        <translation>IPP chart</translation>
    </message>
    <message>
        <source>Uпп[200]</source>
        <translation>Upp[200]</translation>
    </message>
    <message>
        <source>U, В</source>
        <translation>U, V</translation>
    </message>
    <message>
        <source>Аппроксимация</source>
        <translation>Approximation</translation>
    </message>
    <message>
        <source>Сохранить CSV...</source>
        <translation>Save CSV...</translation>
    </message>
    <message>
        <source>Сохранить PNG...</source>
        <translation>Save PNG...</translation>
    </message>
    <message>
        <source>Сохранить цикл ИПП (CSV)</source>
        <translation>Save IPP cycle (CSV)</translation>
    </message>
    <message>
        <source>Файлы CSV (*.csv);;Все файлы (*)</source>
        <translation>CSV files (*.csv);;All files (*)</translation>
    </message>
    <message>
        <source>Сохранить график ИПП (PNG)</source>
        <translation>Save IPP chart (PNG)</translation>
    </message>
    <message>
        <source>Изображения PNG (*.png);;Все файлы (*)</source>
        <translation>PNG images (*.png);;All files (*)</translation>
    </message>
</context>
<context>
    <name>TFormCheckUpdate</name>
    <message>
        <source>Обновление</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Настройка прокси</source>
        <translation>Proxy settings</translation>
    </message>
</context>
<context>
    <name>TFormFileList</name>
    <message>
        <source>Обновить список файлов</source>
        <translation>Refresh file list</translation>
    </message>
    <message>
        <source>Скачать все файлы</source>
        <translation>Download all files</translation>
    </message>
    <message>
        <source>Сохранить загруженные файлы</source>
        <translation>Save downloaded files</translation>
    </message>
    <message>
        <source>Автопрокрутка таблицы</source>
        <translation>Auto-scroll the table</translation>
    </message>
    <message>
        <source>Статус</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>№</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>Название файла</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>Размер</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Действие</source>
        <translation>Action</translation>
    </message>
    <message>
        <source>Переподключиться и загрузить список занова?</source>
        <translation>Reconnect and load the list again?</translation>
    </message>
    <message>
        <source>Скачать все файлы (%1)?</source>
        <translation>Download all files (%1)?</translation>
    </message>
    <message>
        <source>Время на приборе: %1</source>
        <translation>Device time: %1</translation>
    </message>
    <message>
        <source>Список файлов в приборе</source>
        <translation>Files on the device</translation>
    </message>
    <message>
        <source>Отменить загрузку файла%1«%2»?</source>
        <translation>Cancel downloading the file%1“%2”?</translation>
    </message>
    <message>
        <source>Сохранение</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Выберите папку для сохранения файлов</source>
        <translation>Choose a folder to save the files in</translation>
    </message>
</context>
<context>
    <name>TFormFirmwareUpdate</name>
    <message>
        <source>Обновление прошивки (текущая версия прошивки %1)</source>
        <translation>Firmware update (current firmware version %1)</translation>
    </message>
    <message>
        <source>Файл прошивки:</source>
        <translation>Firmware file:</translation>
    </message>
    <message>
        <source>Версия прошивки:</source>
        <translation>Firmware version:</translation>
    </message>
    <message>
        <source>Прибор:</source>
        <translation>Device:</translation>
    </message>
    <message>
        <source>Комментарий:</source>
        <translation>Comment:</translation>
    </message>
    <message>
        <source>Поддерживаемые версии:</source>
        <translation>Supported versions:</translation>
    </message>
    <message>
        <source>Загрузить прошивку из файла</source>
        <translation>Load firmware from file</translation>
    </message>
    <message>
        <source>Скачать прошивку</source>
        <translation>Download firmware</translation>
    </message>
    <message>
        <source>Внимание! Во время прошивки не выключайте, <byte value="xd"/>
не перезагружайте и не отключайте прибор, поскольку эти действия могут повредить устройство!</source>
        <translation>Warning! While the firmware is being updated, do not switch off, <byte value="xd"/>
restart or disconnect the device, as this can damage it!</translation>
    </message>
    <message>
        <source>Инструкция по прошивке приборов без поддержки поляризационного потенциала.<byte value="xd"/>
1. Отсоедините прибор от компьютера<byte value="xd"/>
2. Выключите прибор (все светодиоды не горят)<byte value="xd"/>
3. Нажмите одновременно кнопки питания и Bluetooth<byte value="xd"/>
4. После этого прибор перейдет в режим перепрошивки (будут гореть все светодиоды)<byte value="xd"/>
5. Соедините прибор с компьютером<byte value="xd"/>
6. Нажмите кнопку «Перепрошить прибор»</source>
        <translation>How to update the firmware of devices without polarisation potential support.<byte value="xd"/>
1. Disconnect the device from the computer<byte value="xd"/>
2. Switch the device off (all LEDs are off)<byte value="xd"/>
3. Press the power and Bluetooth buttons at the same time<byte value="xd"/>
4. The device then enters firmware update mode (all LEDs are on)<byte value="xd"/>
5. Connect the device to the computer<byte value="xd"/>
6. Click the “Flash device” button</translation>
    </message>
    <message>
        <source>Перепрошить прибор</source>
        <translation>Flash device</translation>
    </message>
    <message>
        <source>Выберите прошивку</source>
        <translation>Select firmware</translation>
    </message>
    <message>
        <source>Все поддерживаемые файлы (*.%1)</source>
        <translation>All supported files (*.%1)</translation>
    </message>
</context>
<context>
    <name>TFormInfoDevice</name>
    <message>
        <source>Серийный номер:</source>
        <translation>Serial number:</translation>
    </message>
    <message>
        <source>Дата производства:</source>
        <translation>Production date:</translation>
    </message>
    <message>
        <source>Версия прошивки:</source>
        <translation>Firmware version:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TFormInfoPower</name>
    <message>
        <source>Разрешить зарядку прибора от USB</source>
        <translation>Allow the device to charge from USB</translation>
    </message>
    <message>
        <source>Источник питания:</source>
        <translation>Power source:</translation>
    </message>
    <message>
        <source>Состояние аккумулятора:</source>
        <translation>Battery state:</translation>
    </message>
    <message>
        <source>Напряжение АКБ:</source>
        <translation>Battery voltage:</translation>
    </message>
    <message>
        <source>Уровень заряда:</source>
        <translation>Charge level:</translation>
    </message>
    <message>
        <source>Напряжение питания:</source>
        <translation>Supply voltage:</translation>
    </message>
    <message>
        <source>Температура:</source>
        <translation>Temperature:</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TFormMemoryInfo</name>
    <message>
        <source>Полный объем:</source>
        <translation>Total size:</translation>
    </message>
    <message>
        <source>Свободно:</source>
        <translation>Free:</translation>
    </message>
    <message>
        <source>Занято:</source>
        <translation>Used:</translation>
    </message>
    <message>
        <source>Использовано:</source>
        <translation>Usage:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TFormObjectOptions</name>
    <message>
        <source>Установить текущее время</source>
        <translation>Set current time</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Настройка записи</source>
        <translation>Recording settings</translation>
    </message>
    <message>
        <source>Дата регистрации</source>
        <translation>Recording date</translation>
    </message>
    <message>
        <source>Начало регистрации</source>
        <translation>Recording start</translation>
    </message>
    <message>
        <source>Окончание регистрации</source>
        <translation>Recording end</translation>
    </message>
    <message>
        <source>Период регистрации</source>
        <translation>Recording period</translation>
    </message>
    <message>
        <source>Описание объекта</source>
        <translation>Object description</translation>
    </message>
    <message>
        <source>Название объекта</source>
        <translation>Object name</translation>
    </message>
    <message>
        <source>Название Канал 1</source>
        <translation>Channel 1 name</translation>
    </message>
    <message>
        <source>Название Канал 2</source>
        <translation>Channel 2 name</translation>
    </message>
    <message>
        <source>Название Канал 3</source>
        <translation>Channel 3 name</translation>
    </message>
    <message>
        <source>Записывать напряжение АКБ</source>
        <translation>Record the battery voltage</translation>
    </message>
    <message>
        <source>Не удалось сохранить настройки в файл:<byte value="xd"/>
%1</source>
        <translation>Could not save the settings to the file:<byte value="xd"/>
%1</translation>
    </message>
    <message>
        <source>Планировщик записи</source>
        <translation>Recording planner</translation>
    </message>
    <message>
        <source>Подогнать окончание</source>
        <translation>Fit the end</translation>
    </message>
    <message>
        <source>Перенести окончание на последнюю минуту, до которой хватит памяти</source>
        <translation>Move the end to the last minute the memory lasts until</translation>
    </message>
</context>
<context>
    <name>TFormObjectOptionsIPP</name>
    <message>
        <source>Настройка записи</source>
        <translation>Recording settings</translation>
    </message>
    <message>
        <source>Описание объекта</source>
        <translation>Object description</translation>
    </message>
    <message>
        <source>Название объекта</source>
        <translation>Object name</translation>
    </message>
    <message>
        <source>Дополнительный комментарий</source>
        <translation>Additional comment</translation>
    </message>
    <message>
        <source>Не удалось сохранить настройки в файл:<byte value="xd"/>
%1</source>
        <translation>Could not save the settings to the file:<byte value="xd"/>
%1</translation>
    </message>
</context>
<context>
    <name>TFormOption</name>
    <message>
        <source>Время установления показаний для напряжения на ROZU «Zorivurid» в миллисекундах (не рекомендуется ставить меньше 10 секунд)</source>
        <translation>Settling time of the voltage readings on ROZU «Zorivurid» in milliseconds (less than 10 seconds is not recommended)</translation>
    </message>
    <message>
        <source>Время установления показаний для тока на ROZU «Zorivurid» в миллисекундах (не рекомендуется ставить меньше 15 секунд)</source>
        <translation>Settling time of the current readings on ROZU «Zorivurid» in milliseconds (less than 15 seconds is not recommended)</translation>
    </message>
    <message>
        <source>Тайм-аут ожидания установки напряжения на калибраторе в миллисекундах (по умолчанию 1 секунда)</source>
        <translation>Timeout for the calibrator to set the voltage, in milliseconds (1 second by default)</translation>
    </message>
    <message>
        <source>Выберите папку, которая содержит dll для работы калибраторов</source>
        <translation>Choose the folder that holds the calibrator DLLs</translation>
    </message>
    <message>
        <source>Выберите файл, которая содержит шаблон протокола калибровки</source>
        <translation>Choose the file that holds the calibration report template</translation>
    </message>
    <message>
        <source>Выберите папку для сохранения протокола калибровки</source>
        <translation>Choose the folder to save the calibration report in</translation>
    </message>
    <message>
        <source>Изменить</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>Опции</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Документ Word (*.doc *.docx)</source>
        <translation>Word document (*.doc *.docx)</translation>
    </message>
    <message>
        <source>Путь поиска, используемый Windows для обнаружения библиотек DLL</source>
        <translation>Search path Windows uses to find the DLLs</translation>
    </message>
    <message>
        <source>Выберите параметр</source>
        <translation>Select a parameter</translation>
    </message>
    <message>
        <source>Количество точек для юстировки напряжения (влияет на время юстировки)</source>
        <translation>Number of points for the voltage adjustment (affects the adjustment time)</translation>
    </message>
    <message>
        <source>Количество точек для юстировки тока (влияет на время юстировки)</source>
        <translation>Number of points for the current adjustment (affects the adjustment time)</translation>
    </message>
    <message>
        <source>Количество точек для калибровки напряжения (влияет на время калибровки)</source>
        <translation>Number of points for the voltage calibration (affects the calibration time)</translation>
    </message>
    <message>
        <source>Количество точек для калибровки тока (влияет на время калибровки)</source>
        <translation>Number of points for the current calibration (affects the calibration time)</translation>
    </message>
    <message>
        <source>Шаблон файла, используемый Windows для протокола калибровки</source>
        <translation>File template Windows uses for the calibration report</translation>
    </message>
    <message>
        <source>Путь поиска, используемый Windows для сохранения протокола калибровки</source>
        <translation>Path Windows uses to save the calibration report</translation>
    </message>
    <message>
        <source>Маска файла при сохранении документа</source>
        <translation>File name mask for saving the document</translation>
    </message>
    <message>
        <source>Выберите маску файла, которая будет использована при сохранении</source>
        <translation>Choose the file name mask to use when saving</translation>
    </message>
    <message>
        <source>Число столбцов для списка «Каналы для проверки»</source>
        <translation>Number of columns of the “Channels to check” list</translation>
    </message>
    <message>
        <source>Произошла ошибка при загрузке опций!</source>
        <translation>An error occurred while loading the options!</translation>
    </message>
    <message>
        <source>Не удалось сохранить настройки в файл:<byte value="xd"/>
%1</source>
        <translation>Could not save the settings to the file:<byte value="xd"/>
%1</translation>
    </message>
</context>
<context>
    <name>TFormProxySettings</name>
    <message>
        <source>Настройка прокси</source>
        <translation>Proxy settings</translation>
    </message>
    <message>
        <source>Использовать прокси-сервер для соединения с Интернет</source>
        <translation>Use a proxy server to connect to the Internet</translation>
    </message>
    <message>
        <source>Адрес сервера:</source>
        <translation>Server address:</translation>
    </message>
    <message>
        <source>Порт:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Пользователь:</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>Пароль:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Тип аутентификации:</source>
        <translation>Authentication type:</translation>
    </message>
    <message>
        <source>Тайм-аут соединения в секундах:</source>
        <translation>Connection timeout in seconds:</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Не удалось сохранить настройки в файл:<byte value="xd"/>
%1</source>
        <translation>Could not save the settings to the file:<byte value="xd"/>
%1</translation>
    </message>
</context>
<context>
    <name>TFormSettingChannel</name>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Применить</source>
        <translation>Apply</translation>
    </message>
</context>
<context>
    <name>TFormTEUSB</name>
    <message>
        <source>Проверка платы измерений</source>
        <translation>Measurement board check</translation>
    </message>
    <message>
        <source>Проверка входной платы</source>
        <translation>Input board check</translation>
    </message>
    <message>
        <source>Калибровка</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>Не удается найти файл:%1!<byte value="xd"/>
Калибровка невозможна!</source>
        <translation>Cannot find the file:%1!<byte value="xd"/>
Calibration is not possible!</translation>
    </message>
    <message>
        <source>Выполняется калибровка, вы действительно хотите оставить калибровку?</source>
        <translation>A calibration is in progress. Do you really want to abandon it?</translation>
    </message>
    <message>
        <source>Проверьте существование шаблона файла:<byte value="xd"/>
</source>
        <translation>Check that the template file exists:<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>Выходной директории:</source>
        <translation>And the output folder:</translation>
    </message>
    <message>
        <source>Параметры и печать</source>
        <translation>Parameters and printing</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Вид</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Параметры калибровки</source>
        <translation>Calibration parameters</translation>
    </message>
    <message>
        <source>Параметры проверки</source>
        <translation>Check parameters</translation>
    </message>
    <message>
        <source>Проверка уровня подавления промышленных частот 50 и 100 Гц</source>
        <translation>Check the rejection of 50 and 100 Hz mains frequencies</translation>
    </message>
    <message>
        <source>Проверка входного сопротивления</source>
        <translation>Check the input resistance</translation>
    </message>
    <message>
        <source>Сохранение отчета</source>
        <translation>Save the report</translation>
    </message>
    <message>
        <source>Сохранять PDF</source>
        <translation>Save PDF</translation>
    </message>
    <message>
        <source>Печать отчета</source>
        <translation>Print the report</translation>
    </message>
    <message>
        <source>Число копий:</source>
        <translation>Copies:</translation>
    </message>
    <message>
        <source>Каналы для калибровки</source>
        <translation>Channels to calibrate</translation>
    </message>
    <message>
        <source>Каналы для проверки</source>
        <translation>Channels to check</translation>
    </message>
    <message>
        <source>Выбрать все</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>Начать калибровку</source>
        <translation>Start calibration</translation>
    </message>
    <message>
        <source>Тип проверки:</source>
        <translation>Check type:</translation>
    </message>
    <message>
        <source>Игнорировать MS SERVER</source>
        <translation>Ignore MS SERVER</translation>
    </message>
    <message>
        <source>Показать сообщение после завершения калибровки</source>
        <translation>Show a message when the calibration is finished</translation>
    </message>
    <message>
        <source>Показать сообщение после завершения проверки</source>
        <translation>Show a message when the check is finished</translation>
    </message>
    <message>
        <source>Время калибровки: </source>
        <translation>Calibration time: </translation>
    </message>
    <message>
        <source>Калибровка: %1</source>
        <translation>Calibration: %1</translation>
    </message>
    <message>
        <source>Остановить калибровку</source>
        <translation>Stop calibration</translation>
    </message>
    <message>
        <source>Время калибровки: 00:00:00</source>
        <translation>Calibration time: 00:00:00</translation>
    </message>
</context>
<context>
    <name>TFormTempDots</name>
    <message>
        <source>Изменить значение</source>
        <translation>Change value</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TFormWriteNumber</name>
    <message>
        <source>Введите номер прибора</source>
        <translation>Enter the device number</translation>
    </message>
    <message>
        <source>Изменить имя Bluetooth устройства</source>
        <translation>Change the Bluetooth device name</translation>
    </message>
    <message>
        <source>Разрешить зарядку прибора от USB</source>
        <translation>Allow the device to charge from USB</translation>
    </message>
    <message>
        <source>Стереть память</source>
        <translation>Erase memory</translation>
    </message>
    <message>
        <source>Синхронизировать время</source>
        <translation>Synchronize time</translation>
    </message>
    <message>
        <source>Номер прибора:</source>
        <translation>Device number:</translation>
    </message>
    <message>
        <source>Дата производства:</source>
        <translation>Production date:</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TFrameCom</name>
    <message>
        <source>Подключиться</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Автоматические определение Com-порта</source>
        <translation>Detect the COM port automatically</translation>
    </message>
    <message>
        <source>Подключаться через:</source>
        <translation>Connect via:</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Повторить попытку определения Com-порта</source>
        <translation>Try to detect the COM port again</translation>
    </message>
    <message>
        <source>Не удалось определить Com-порт!</source>
        <translation>Could not detect the COM port!</translation>
    </message>
    <message>
        <source>Текущий Com-порт: %1</source>
        <translation>Current COM port: %1</translation>
    </message>
    <message>
        <source>Отключиться</source>
        <translation>Disconnect</translation>
    </message>
</context>
<context>
    <name>TLocationArea</name>
    <message>
        <source>Определить местоположение
(требуется доступ в Интернет)</source>
        <translation>Determine location
(Internet access required)</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Эта функция будет доступна в следующей версии программы.</source>
        <translation>This function will be available in the next version of the program.</translation>
    </message>
    <message>
        <source>Синхронизировать время</source>
        <translation>Synchronize time</translation>
    </message>
    <message>
        <source>Загрузить файлы</source>
        <translation>Download files</translation>
    </message>
    <message>
        <source>Режим работы</source>
        <translation>Operating mode</translation>
    </message>
    <message>
        <source>Тип подключения</source>
        <translation>Connection type</translation>
    </message>
    <message>
        <source>Запись</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>Синхронизация</source>
        <translation>Synchronization</translation>
    </message>
    <message>
        <source>Файлы на устройстве</source>
        <translation>Files on the device</translation>
    </message>
    <message>
        <source>Информация о памяти</source>
        <translation>Memory information</translation>
    </message>
    <message>
        <source>Информация о приборе</source>
        <translation>Device information</translation>
    </message>
    <message>
        <source>Питание прибора</source>
        <translation>Device power</translation>
    </message>
    <message>
        <source>Стереть память</source>
        <translation>Erase memory</translation>
    </message>
    <message>
        <source>Таймаут отключения</source>
        <translation>Power-off timeout</translation>
    </message>
    <message>
        <source>Настройка часов</source>
        <translation>Clock settings</translation>
    </message>
    <message>
        <source>Период регистрации</source>
        <translation>Recording period</translation>
    </message>
    <message>
        <source>Временные точки</source>
        <translation>Time points</translation>
    </message>
    <message>
        <source>Длительность записи</source>
        <translation>Recording duration</translation>
    </message>
    <message>
        <source>Тактирование</source>
        <translation>Clocking</translation>
    </message>
    <message>
        <source>Расчет ИПП</source>
        <translation>IPP calculation</translation>
    </message>
    <message>
        <source>Запись с кнопки</source>
        <translation>Button recording</translation>
    </message>
    <message>
        <source>Данные</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>Действия</source>
        <translation>Actions</translation>
    </message>
    <message>
        <source>Таймаут</source>
        <translation>Timeout</translation>
    </message>
    <message>
        <source>Период</source>
        <translation>Period</translation>
    </message>
    <message>
        <source>Настройка прокси</source>
        <translation>Proxy settings</translation>
    </message>
    <message>
        <source>Прокси-сервер</source>
        <translation>Proxy server</translation>
    </message>
    <message>
        <source>Окно отладки</source>
        <translation>Debug window</translation>
    </message>
    <message>
        <source>Как в системе</source>
        <translation>System default</translation>
    </message>
    <message>
        <source>Показать</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>Язык интерфейса</source>
        <translation>Interface language</translation>
    </message>
    <message>
        <source>Записать номер и дату</source>
        <translation>Write number and date</translation>
    </message>
    <message>
        <source>Переименовать Bluetooth</source>
        <translation>Rename Bluetooth</translation>
    </message>
    <message>
        <source>Запустить юстировку</source>
        <translation>Start adjustment</translation>
    </message>
    <message>
        <source>Запустить калибровку</source>
        <translation>Start calibration</translation>
    </message>
    <message>
        <source>Сопротивление</source>
        <translation>Resistance</translation>
    </message>
    <message>
        <source>Входная плата</source>
        <translation>Input board</translation>
    </message>
    <message>
        <source>Плата измерений</source>
        <translation>Measurement board</translation>
    </message>
    <message>
        <source>Режим</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>Прошивка</source>
        <translation>Firmware</translation>
    </message>
    <message>
        <source>Номер и дата производства</source>
        <translation>Serial number and production date</translation>
    </message>
    <message>
        <source>Юстировка и калибровка</source>
        <translation>Adjustment and calibration</translation>
    </message>
    <message>
        <source>Параметры реле ИПП</source>
        <translation>IPP relay parameters</translation>
    </message>
    <message>
        <source>Проверка платы</source>
        <translation>Board check</translation>
    </message>
    <message>
        <source>Общее</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Обновить прошивку</source>
        <translation>Update firmware</translation>
    </message>
    <message>
        <source>Обновить программу</source>
        <translation>Update program</translation>
    </message>
    <message>
        <source>Справочная информация</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Обновление прошивки прибора</source>
        <translation>Device firmware update</translation>
    </message>
    <message>
        <source>Обновление программы</source>
        <translation>Program update</translation>
    </message>
    <message>
        <source>Главная</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>Инструменты</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>Сеть</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>Вид</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Разработчик</source>
        <translation>Developer</translation>
    </message>
    <message>
        <source>Отчеты</source>
        <translation>Reports</translation>
    </message>
    <message>
        <source>Справка</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Выберите тип подключения на вкладке «Главная», чтобы подключиться к устройству</source>
        <translation>Choose the connection type on the “Home” tab to connect to the device</translation>
    </message>
    <message>
        <source>Идёт запись...</source>
        <translation>Recording...</translation>
    </message>
    <message>
        <source>Параметры записи</source>
        <translation>Recording options</translation>
    </message>
    <message>
        <source>Настройки канала</source>
        <translation>Channel settings</translation>
    </message>
    <message>
        <source>Канал %1</source>
        <translation>Channel %1</translation>
    </message>
    <message>
        <source>График ИПП</source>
        <translation>IPP chart</translation>
    </message>
    <message>
        <source>ЗАПИСАТЬ ИЗМЕРЕНИЯ</source>
        <translation>RECORD MEASUREMENTS</translation>
    </message>
    <message>
        <source>ПОВТОРИТЬ ИЗМЕРЕНИЯ</source>
        <translation>REPEAT MEASUREMENTS</translation>
    </message>
    <message>
        <source>Не удалось сохранить выбор языка.</source>
        <translation>Could not save the language choice.</translation>
    </message>
    <message>
        <source>Язык интерфейса изменится после перезапуска программы.</source>
        <translation>The interface language will change after the program is restarted.</translation>
    </message>
    <message>
        <source>Администратор</source>
        <translation>Administrator</translation>
    </message>
    <message>
        <source>Произошла ошибка при загрузке USB настроек!</source>
        <translation>An error occurred while loading the USB settings!</translation>
    </message>
    <message>
        <source>Произошла ошибка:
%1</source>
        <translation>An error occurred:
%1</translation>
    </message>
    <message>
        <source>Нет связи с прибором: ожидание первого ответа…</source>
        <translation>No connection with the device: waiting for the first answer…</translation>
    </message>
    <message>
        <source>Нет связи с прибором</source>
        <translation>No connection with the device</translation>
    </message>
    <message>
        <source>Информация</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Выполняется загрузка списка файлов, пожалуйста подождите...</source>
        <translation>Loading the file list, please wait...</translation>
    </message>
    <message>
        <source>Список файлов</source>
        <translation>File list</translation>
    </message>
    <message>
        <source>Дамп памяти</source>
        <translation>Memory dump</translation>
    </message>
    <message>
        <source>Выполняется запись, синхронизация запрещена!</source>
        <translation>Recording is in progress; synchronization is not allowed!</translation>
    </message>
    <message>
        <source>Выполняется запись, запуск настроек длительности записи с кнопки запрещен!</source>
        <translation>Recording is in progress; the button recording duration settings cannot be opened!</translation>
    </message>
    <message>
        <source>Выполняется запуск настроек длительности записи с кнопки...</source>
        <translation>Opening the button recording duration settings...</translation>
    </message>
    <message>
        <source>Произошла ошибка при выполнении синхронизации, попробуйте еще раз!</source>
        <translation>An error occurred during synchronization, please try again!</translation>
    </message>
    <message>
        <source>Вы хотите остановить запись?</source>
        <translation>Do you want to stop recording?</translation>
    </message>
    <message>
        <source>Время на приборе и компьютере не синхронизировано.<byte value="xd"/>
Выполнить синхронизацию?</source>
        <translation>The device and computer clocks are not synchronized.<byte value="xd"/>
Synchronize them now?</translation>
    </message>
    <message>
        <source>Обновление программы загружено:<byte value="xd"/>
%1<byte value="xd"/>
Открыть папку с ним?</source>
        <translation>The program update has been downloaded:<byte value="xd"/>
%1<byte value="xd"/>
Open its folder?</translation>
    </message>
    <message>
        <source>Записывать значения в CSV</source>
        <translation>Write values to CSV</translation>
    </message>
    <message>
        <source>Папка журнала…</source>
        <translation>Log folder…</translation>
    </message>
    <message>
        <source>Записать обмен в файл…</source>
        <translation>Record traffic to file…</translation>
    </message>
    <message>
        <source>Воспроизвести обмен из файла…</source>
        <translation>Replay traffic from file…</translation>
    </message>
    <message>
        <source>Журнал значений</source>
        <translation>Values log</translation>
    </message>
    <message>
        <source>Обмен с прибором</source>
        <translation>Device traffic</translation>
    </message>
    <message>
        <source>Не удалось записать журнал значений в файл %1 (%2). Запись значений в CSV выключена.</source>
        <translation>Could not write the values log to the file %1 (%2). Writing values to CSV has been turned off.</translation>
    </message>
    <message>
        <source>Папка журнала значений</source>
        <translation>Values log folder</translation>
    </message>
    <message>
        <source>Записать обмен в файл</source>
        <translation>Record traffic to file</translation>
    </message>
    <message>
        <source>Журнал обмена (*.log);;Все файлы (*)</source>
        <translation>Traffic log (*.log);;All files (*)</translation>
    </message>
    <message>
        <source>Не удалось начать запись обмена с прибором: %1</source>
        <translation>Could not start recording the device traffic: %1</translation>
    </message>
    <message>
        <source>Воспроизвести обмен из файла</source>
        <translation>Replay traffic from file</translation>
    </message>
    <message>
        <source>Порт передан окну «%1»: воспроизведение обмена невозможно.</source>
        <translation>The port is lent to the “%1” window: the traffic cannot be replayed.</translation>
    </message>
    <message>
        <source>Остановить запись обмена</source>
        <translation>Stop recording traffic</translation>
    </message>
</context>
<context>
    <name>TModeIPP</name>
    <message>
        <source>Превышение защитного потенциала без ВЭ</source>
        <translation>Protective potential exceeded without AE</translation>
    </message>
    <message>
        <source>Превышение защитного потенциала с ВЭ</source>
        <translation>Protective potential exceeded with AE</translation>
    </message>
    <message>
        <source>Превышение тока поляризации</source>
        <translation>Polarisation current exceeded</translation>
    </message>
    <message>
        <source>Ошибка измерения поляризационного потенциала</source>
        <translation>Polarisation potential measurement error</translation>
    </message>
    <message>
        <source>Ошибка измерения</source>
        <translation>Measurement error</translation>
    </message>
    <message>
        <source>Ошибка измерения поляризационного потенциала (ошибка реле).<byte value="xd"/>
Обратитесь к производителю</source>
        <translation>Polarisation potential measurement error (relay error).<byte value="xd"/>
Contact the manufacturer</translation>
    </message>
    <message>
        <source>U защитный без ВЭ</source>
        <translation>Protective U without AE</translation>
    </message>
    <message>
        <source> В</source>
        <translation> V</translation>
    </message>
    <message>
        <source>U защитный с ВЭ</source>
        <translation>Protective U with AE</translation>
    </message>
    <message>
        <source>Iпп</source>
        <translation>Ipp</translation>
    </message>
    <message>
        <source> мА</source>
        <translation> mA</translation>
    </message>
    <message>
        <source>Uпп</source>
        <translation>Upp</translation>
    </message>
</context>
<context>
    <name>TRDX</name>
    <message>
        <source>Байт</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <source>КБайт</source>
        <translation>KB</translation>
    </message>
    <message>
        <source>МБайт</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>ГБайт</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>ТБайт</source>
        <translation>TB</translation>
    </message>
    <message>
        <source>ПБайт</source>
        <translation>PB</translation>
    </message>
    <message>
        <source>ЭБайт</source>
        <translation>EB</translation>
    </message>
    <message>
        <source>ЗБайт</source>
        <translation>ZB</translation>
    </message>
    <message>
        <source>ЙБайт</source>
        <translation>YB</translation>
    </message>
    <message>
        <source>Программа «%1» уже запущена!</source>
        <translation>The program “%1” is already running!</translation>
    </message>
</context>
<context>
    <name>TSecretStore</name>
    <message>
        <source>Защищённое хранилище паролей недоступно: пароль не сохраняется на диске и действует только до закрытия программы.</source>
        <translation>Secure password storage is unavailable: the password is not saved to disk and is kept only until the program closes.</translation>
    </message>
</context>
<context>
    <name>TransactionResult</name>
    <message>
        <source>Прибор не ответил на запрос %1 (попыток: %2).</source>
        <translation>The device did not answer the request %1 (attempts: %2).</translation>
    </message>
    <message>
        <source>Прибор отклонил команду %1.</source>
        <translation>The device rejected the command %1.</translation>
    </message>
    <message>
        <source>Ответ прибора на запрос %1 не прошёл проверку контрольной суммы.</source>
        <translation>The device&apos;s answer to the request %1 failed the checksum check.</translation>
    </message>
    <message>
        <source>Связь с прибором прервана до ответа на запрос %1.</source>
        <translation>The connection to the device was lost before the answer to the request %1.</translation>
    </message>
    <message>
        <source>Прибор не сохранил значение (%1): прочитано %2.</source>
        <translation>The device did not keep the value (%1): read back %2.</translation>
    </message>
</context>
<context>
    <name>Unpack</name>
    <message>
        <source>Папка для распаковки не найдена: %1</source>
        <translation>Folder to unpack into not found: %1</translation>
    </message>
    <message>
        <source>Архив повреждён или пуст</source>
        <translation>The archive is damaged or empty</translation>
    </message>
    <message>
        <source>Архив пуст</source>
        <translation>The archive is empty</translation>
    </message>
    <message>
        <source>Архив повреждён</source>
        <translation>The archive is damaged</translation>
    </message>
    <message>
        <source>Недопустимое имя файла в архиве: %1</source>
        <translation>Invalid file name in the archive: %1</translation>
    </message>
    <message>
        <source>Файл в архиве больше %1 байт</source>
        <translation>The file in the archive is larger than %1 bytes</translation>
    </message>
    <message>
        <source>Не удалось записать файл %1: %2</source>
        <translation>Could not write the file %1: %2</translation>
    </message>
</context>
<context>
    <name>UpdateCheck</name>
    <message>
        <source>Произошла ошибка. Код ошибки %1 (%2)
%3 - %4</source>
        <translation>An error occurred. Error code %1 (%2)
%3 - %4</translation>
    </message>
    <message>
        <source>Код ошибки: %1
%2</source>
        <translation>Error code: %1
%2</translation>
    </message>
    <message>
        <source>Поиск обновления...</source>
        <translation>Looking for updates...</translation>
    </message>
    <message>
        <source>Загрузка обновления...</source>
        <translation>Downloading the update...</translation>
    </message>
    <message>
        <source>Произошла ошибка:
Неверный адрес: %1</source>
        <translation>An error occurred:
Invalid address: %1</translation>
    </message>
    <message>
        <source>Произошла ошибка:
TLS недоступен (</source>
        <translation>An error occurred:
TLS is not available (</translation>
    </message>
    <message>
        <source>Подключение отсутствует</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>Подключен</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Ожидание заголовка</source>
        <translation>Waiting for the header</translation>
    </message>
    <message>
        <source>Ожидание контента</source>
        <translation>Waiting for the content</translation>
    </message>
    <message>
        <source>%1 из %2 [%3%]</source>
        <translation>%1 of %2 [%3%]</translation>
    </message>
    <message>
        <source>Время ожидания ответа истекло</source>
        <translation>The answer timed out</translation>
    </message>
    <message>
        <source>Ответ длиннее %1 байт</source>
        <translation>The answer is longer than %1 bytes</translation>
    </message>
    <message>
        <source>
Сертификат сервера не прошёл проверку, соединение не установлено</source>
        <translation>
The server&apos;s certificate failed verification, no connection was made</translation>
    </message>
    <message>
        <source>Контент получен</source>
        <translation>Content received</translation>
    </message>
    <message>
        <source>Доступно обновление %1</source>
        <translation>Update %1 is available</translation>
    </message>
    <message>
        <source>Ошибка создания директории!
</source>
        <translation>Error creating the folder!
</translation>
    </message>
    <message>
        <source>Контрольная сумма загруженного файла не совпадает с указанной в списке обновлений</source>
        <translation>The checksum of the downloaded file does not match the one in the update list</translation>
    </message>
    <message>
        <source>Обновление успешно загружено</source>
        <translation>The update was downloaded successfully</translation>
    </message>
    <message>
        <source>Не удалось загрузить обновление</source>
        <translation>Could not download the update</translation>
    </message>
    <message>
        <source>Готово
[</source>
        <translation>Done
[</translation>
    </message>
</context>
<context>
    <name>UpdateList</name>
    <message>
        <source>Не найден файл обновлений</source>
        <translation>Update file not found</translation>
    </message>
    <message>
        <source>Обновление не требуется</source>
        <translation>No update needed</translation>
    </message>
</context>
<context>
    <name>WidgetPrompter</name>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Прервать</source>
        <translation>Abort</translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Пропустить</source>
        <translation>Ignore</translation>
    </message>
</context>
</TS>
