/*
 * Points to one of AppTheme's two themes, chosen from the preferences at creation and again by
 * setDarkMode.
 */
#include "providers/theme_provider.h"

#include "preferences/preferences.h"

namespace harmora::app {

ThemeProvider::ThemeProvider(QObject* parent)
    : QObject(parent), theme_(Preferences::isDarkMode() ? &AppTheme::darkTheme() : &AppTheme::lightTheme()) {}

bool ThemeProvider::isListView() const { return Preferences::isListView(); }

void ThemeProvider::setDarkMode(bool dark) {
    Preferences::setIsDarkMode(dark);
    theme_ = dark ? &AppTheme::darkTheme() : &AppTheme::lightTheme();
    emit changed();
}

// The preference is written before the signal, because isListView reads it again when bindings
// update.
void ThemeProvider::setListView(bool list) {
    Preferences::setIsListView(list);
    emit changed();
}

}  // namespace harmora::app
