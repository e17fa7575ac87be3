#pragma once

#include <QColor>
#include <QObject>

// Holds the theme in force (dark or light) and the list/grid switch of the library
// views. The frame applies the theme; the views read the list/grid preference.
class ThemeProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDark READ isDark NOTIFY changed)
    Q_PROPERTY(bool isListView READ isListView NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor selectionGreen READ selectionGreen CONSTANT)
public:
    explicit ThemeProvider(QObject *parent = nullptr);

    // The instance the frame made (the QML singleton answers it); null without a frame.
    static ThemeProvider *current();

    bool isDark() const { return m_isDark; }
    bool isListView() const;
    static QColor accent() { return QColor::fromRgba(0xFF548EED); }
    static QColor selectionGreen() { return QColor::fromRgba(0xFF01FE7B); }

    Q_INVOKABLE void setDarkMode(bool isDark);
    Q_INVOKABLE void setListView(bool isList);

signals:
    void changed();

private:
    bool m_isDark;
};
