/*
 * Returns why a project or file name is refused, or nothing when it is accepted. The space check
 * runs first and only then is the name passed on to the U+FFFD check, so a name with both faults
 * gets the space message.
 */
#include "settings/project_name.h"

namespace obroty {

std::optional<QString> ProjectNameRefusal(const QString& name) {
    if (name.startsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char(' '))) {
        return QStringLiteral(
                   "Nazwa pliku zaczyna się lub kończy spacją: \"%1\"\r\r"
                   "Baza danych pominęłaby te spacje i otworzyła inny plik. "
                   "Zmień nazwę pliku.")
            .arg(name);
    }
    // A name without spaces at either end is accepted exactly when it holds no replacement
    // character.
    return UnreadableNameRefusal(name);
}

std::optional<QString> UnreadableNameRefusal(const QString& name) {
    if (name.contains(QChar::ReplacementCharacter)) {
        return QStringLiteral(
                   "Nazwy pliku nie da się zapisać w kodowaniu systemu: \"%1\"\r\r"
                   "Zawiera znaki, których nie można odczytać, więc nie wiadomo, "
                   "który plik otworzyć. Zmień nazwę pliku.")
            .arg(name);
    }
    return std::nullopt;
}

}  // namespace obroty
