/*
 * Joins a label and a button to a LocationLookup and passes its result on as a signal. A click
 * runs start(), which disables the button. While the lookup runs, its progress goes straight to
 * the label and its state becomes the button's text. finished() then restores the button and emits
 * the position. The read-only flag is checked at both ends, so it holds even if it is set in
 * between.
 */
#include "LocationArea.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "LocationLookup.h"

using namespace RecordingOptionsLogic;

TLocationArea::TLocationArea(QWidget* parent, const QString& proxyFileName) : QWidget(parent)
{
    setObjectName(QStringLiteral("LocationArea"));
    LabelLocation = new QLabel(locationUnknownText(), this);
    LabelLocation->setObjectName(QStringLiteral("LabelLocation"));
    LabelLocation->setStyleSheet(QStringLiteral("color: grey;"));
    LabelLocation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Measures what follows the first line break of that text and adds 20 pixels, so the label has
    // room for it before any lookup starts.
    LabelLocation->setMinimumWidth(
        LabelLocation->fontMetrics().horizontalAdvance(tryingNetworkText().section(u'\n', 1)) + 20);
    ButtonLocation = new QPushButton(buttonCaption(), this);
    ButtonLocation->setObjectName(QStringLiteral("ButtonLocation"));
    // Inside a QDialog a push button is auto-default, and Enter could then start a lookup by
    // accident.
    ButtonLocation->setAutoDefault(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(LabelLocation, 1);
    row->addWidget(ButtonLocation);

    m_lookup = new LocationLookup(this);
    m_lookup->setProxySettingsFile(proxyFileName.isEmpty() ? TProxySettings::defaultFileName()
                                                           : proxyFileName);
    connect(m_lookup, &LocationLookup::progressText, LabelLocation, &QLabel::setText);
    connect(m_lookup, &LocationLookup::stateText, this, &TLocationArea::stateText);
    connect(m_lookup, &LocationLookup::finished, this, &TLocationArea::finished);
    connect(ButtonLocation, &QPushButton::clicked, this, &TLocationArea::start);
}

QString TLocationArea::buttonCaption()
{
    return tr("Определить местоположение\n(требуется доступ в Интернет)");
}

void TLocationArea::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    if (readOnly)
        cancel();
    ButtonLocation->setEnabled(!readOnly);
}

void TLocationArea::showCoordinates(double latitude, double longitude)
{
    LabelLocation->setText(coordinatesText(latitude, longitude));
}

void TLocationArea::cancel()
{
    m_lookup->cancel();
}

void TLocationArea::start()
{
    // setReadOnly(false) enables the button even during a lookup, so a disabled button alone would
    // not prevent a second start.
    if (m_readOnly || m_lookup->isRunning())
        return;
    ButtonLocation->setEnabled(false);
    m_lookup->start();
}

void TLocationArea::stateText(const QString& text)
{
    // The done text is replaced by the normal caption, so the button offers a new lookup again.
    ButtonLocation->setText(text == LocationLookup::doneText() ? buttonCaption() : text);
}

void TLocationArea::finished(const ParsedLocation& result, const QString& labelText)
{
    LabelLocation->setText(labelText);
    ButtonLocation->setText(buttonCaption());
    ButtonLocation->setEnabled(!m_readOnly);
    // Emitted last, so a receiver finds the label and button already settled. Coordinates in a
    // failed result are not passed on.
    Q_EMIT positionChanged(result.ok ? result.latitude : 0.0, result.ok ? result.longitude : 0.0);
}
