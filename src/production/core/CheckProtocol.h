#pragma once
// The check protocol: a DOCX template ("Templates/Протокол калибровки ROZU.docx") filled in place with
// the check's results (table 1: serial number, product identifier, date; tables 2 to 5: one row per
// check row), saved into the output folder, and converted to PDF or printed through LibreOffice where it
// is installed. Runs on a worker thread; nothing here touches widgets.

#include "Model_DADO.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct TCheckProtocolOptions
{
    bool save = false;  // "Сохранение отчета"
    bool print = false; // "Печать отчета"
    bool pdf = false;   // also convert the saved DOCX to PDF beside it
    int CountPrint = 1;
    QString TemplatesPath;
    QString SavePath;
    QString printer; // empty: the default printer
};

struct TCheckProtocolInput
{
    QString serialNumber; // the device's serial number, short form
    QDateTime printedAt;
    QList<Model_DADO::TDotsClass> rows;
    bool checkHZ = false; // rows of "HZ" tables are written only then
    bool checkOM = false; // rows of "R" tables are written only then
};

namespace CheckProtocol {

// "571" and the serial number left-padded with "0" to 11 characters.
QString productIdentifier(const QString& serialNumber);
// mask + "-dd-MM-yyyy-hh-mm-ss" + ".docx"
QString fileName(const QString& mask, const QDateTime& at);

// The template's bytes with the cells filled; nothing with the reason in *error (a damaged or foreign
// file, a table missing). Tables 2 to 5 also get each point's description in the columns before the
// results (number, channel and range once per group, value, limits); a table with too few data rows gets
// copies of its last row as the template has it. Every other part of the package is kept byte for byte.
std::optional<QByteArray> fill(const QByteArray& templateDocx, const TCheckProtocolInput& input,
                               QString* error);

// The texts of a DOCX's tables: tables (from 1 at index 0) -> rows -> cells, for reading a protocol back.
std::optional<QList<QList<QStringList>>> readTables(const QByteArray& docx, QString* error);

// LibreOffice: the program ("soffice" or "libreoffice" on the path, or the usual install folders); empty
// when not installed. The environment variable ZORIVURID_OFFICE, when set, names the program instead (a
// name that is not an executable file means none).
QString officeProgram();
// Converts the DOCX to a PDF in outFolder; the PDF's path, or nothing with the reason. `cancelled` is
// polled while LibreOffice runs and ends it.
std::optional<QString> convertToPdf(const QString& docx, const QString& outFolder,
                                    const std::function<bool()>& cancelled, QString* error);
// Prints the document `copies` times on the printer (empty: the default).
bool print(const QString& docx, int copies, const QString& printer, const std::function<bool()>& cancelled,
           QString* error);
// The message when LibreOffice is missing.
QString officeMissingText();

// The whole step as the check runs it: fill the template, save under
// SavePath/fileName(productIdentifier(serial), printedAt) when options.save, convert that to PDF when
// options.pdf, print when options.print (a temporary copy when not saved); `log` gets the progress lines.
// False with the reason in *error.
struct TResult
{
    QString docxPath;
    QString pdfPath;
};
bool run(const TCheckProtocolOptions& options, const TCheckProtocolInput& input,
         const std::function<void(const QString&)>& log, const std::function<bool()>& cancelled,
         TResult* result, QString* error);

} // namespace CheckProtocol
