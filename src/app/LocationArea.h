#pragma once
// The location row of the recording options dialogs: the grey label that tells what is known of the
// PC's position and the button that looks it up (sensor first, then the web map search with the proxy
// dialog's settings). The dialog holding it takes the position from positionChanged().

#include <QWidget>

#include "RecordingOptionsLogic.h"

class LocationLookup;
class QLabel;
class QPushButton;

class TLocationArea : public QWidget
{
    Q_OBJECT
public:
    // proxyFileName: the proxy settings the lookup uses (the proxy dialog's when empty).
    explicit TLocationArea(QWidget* parent = nullptr, const QString& proxyFileName = QString());

    // "Определить местоположение\n(требуется доступ в Интернет)"
    static QString buttonCaption();

    // The lookup behind ButtonLocation (its address and settings can be changed before the click).
    LocationLookup* locationLookup() const { return m_lookup; }

    // Read-only: the button stays disabled, also after a lookup ends.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }
    // Shows a known position without a lookup ("Широта: ...\nДолгота: ...").
    void showCoordinates(double latitude, double longitude);
    // Ends a running lookup; nothing changes afterwards.
    void cancel();

    QLabel* LabelLocation = nullptr;
    QPushButton* ButtonLocation = nullptr;

Q_SIGNALS:
    // The end of a lookup: the position found, or 0 and 0 when none was (what is sent is what the
    // label says).
    void positionChanged(double latitude, double longitude);

private:
    void start();
    void stateText(const QString& text);
    void finished(const RecordingOptionsLogic::ParsedLocation& result, const QString& labelText);

    LocationLookup* m_lookup = nullptr;
    bool m_readOnly = false;
};
