#pragma once
// Holds the current theme and carries the dark-mode and list-view choices into the preferences.
#include "theme/app_theme.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace harmora::app {

class ThemeProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(harmora::app::AppThemeData theme READ theme NOTIFY changed)
    Q_PROPERTY(bool isDarkMode READ isDarkMode NOTIFY changed)
    Q_PROPERTY(bool isListView READ isListView NOTIFY changed)
public:
    explicit ThemeProvider(QObject* parent = nullptr);

    const AppThemeData& theme() const { return *theme_; }
    bool isDarkMode() const { return theme_->dark; }
    // Read from the preferences each time: the holder keeps no copy of this choice.
    bool isListView() const;

    Q_INVOKABLE void setDarkMode(bool dark);
    Q_INVOKABLE void setListView(bool list);

signals:
    void changed();

private:
    const AppThemeData* theme_;
};

}  // namespace harmora::app
