/*
 * Parses the command-line program's arguments into CliOptions or an error text, and supplies its
 * usage text. ParseCliArguments walks the arguments once. Each option's value is taken either from
 * after "=" or from the next argument. --fit, --max-residual and --pivot go to TakeFitOption. The
 * combination checks run after the walk. Numbers go through ParseCliNumber, which accepts a point
 * or a comma and refuses overflow. CliArgumentsAskForPlot is a separate quick scan for --plot.
 */
#include "cli/cli_options.h"

#include <QRegularExpression>

#include <locale.h>
#include <stdlib.h>

#include <cmath>

#include "cli/cli_fit.h"
#include "numbers/decimal_separator.h"
#include "numbers/number_text.h"
#include "numbers/plain_number.h"
#include "transform/input_limits.h"

namespace obroty {
namespace {

std::optional<int> ParseScope(const QString& text) {
    // Matching ignores case, so "ALL" and "Emitory" are accepted.
    const QString word = text.toLower();
    if (word == QLatin1String("all") || word == QStringLiteral("wszystko")) {
        return ScopeEverything;
    }
    if (word == QLatin1String("emitters") || word == QStringLiteral("emitory")) {
        return ScopeEmittersOnly;
    }
    return std::nullopt;
}

// Returns the CliOptions member the switch sets, so one table serves every flag; "-h" is a second
// name for --help.
std::optional<bool CliOptions::*> SwitchNamed(const QString& name) {
    static const std::pair<QLatin1String, bool CliOptions::*> switches[] = {
        {QLatin1String("--backup"), &CliOptions::backup},
        {QLatin1String("--yes"), &CliOptions::yes},
        {QLatin1String("--dry-run"), &CliOptions::dryRun},
        {QLatin1String("--info"), &CliOptions::info},
        {QLatin1String("--help"), &CliOptions::help},
        {QLatin1String("-h"), &CliOptions::help},
    };
    for (const auto& [switchName, member] : switches) {
        if (name == switchName) {
            return member;
        }
    }
    return std::nullopt;
}

// "WxH" in digits; whether the sides are within the limits is checked apart.
std::optional<QSize> ParsePlotSize(const QString& text) {
    // At most nine digits per side keeps toInt within int. A tenth digit fails the match and is
    // reported as a format error, not as a limit.
    static const QRegularExpression size(QStringLiteral(R"(^(\d{1,9})[xX](\d{1,9})$)"));
    const QRegularExpressionMatch match = size.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return QSize(match.captured(1).toInt(), match.captured(2).toInt());
}

// Smaller, and the marks, the legend and the scale bar no longer fit in the
// picture; larger, and the picture alone takes gigabytes.
bool PlotSizeAccepted(const QSize& size) {
    // Each side is checked against its own minimum and the shared maximum.
    return size.width() >= kPictureMinWidth && size.height() >= kPictureMinHeight &&
           size.width() <= kPictureMaxSide && size.height() <= kPictureMaxSide;
}

// Used by both the format error and the range error for --plot-size.
QString PlotSizeLimitsText() {
    return QStringLiteral("od %1x%2 do %3x%3 pikseli")
        .arg(kPictureMinWidth)
        .arg(kPictureMinHeight)
        .arg(kPictureMaxSide);
}

}  // namespace

// The scan stops at "--", since what follows is a file name even if it reads "--plot". Both the
// separate form and the "=" form count.
bool CliArgumentsAskForPlot(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--")) {
            return false;
        }
        if (argument == QLatin1String("--plot") || argument.startsWith(QLatin1String("--plot="))) {
            return true;
        }
    }
    return false;
}

std::optional<Extended> ParseCliNumber(const QString& text) {
    // The text must first pass PlainNumberWithPoint, whose result uses a decimal point; an empty
    // result means the text is refused.
    const std::optional<QString> plain = PlainNumberWithPoint(text);
    if (!plain) {
        return std::nullopt;
    }
    const QString& dotted = *plain;
    // The program's reader gives 0 for a number beyond the extended range;
    // here that must be an error, not a silent 0.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (std::isinf(strtold_l(dotted.toLatin1().constData(), nullptr, cLocale))) {
        return std::nullopt;
    }
    // The dotted text is turned back into the local decimal form before ParseNumber reads it.
    return ParseNumber(ToLocalDecimal(dotted));
}

CliParseResult ParseCliArguments(const QStringList& arguments,
                                 const QList<QByteArray>& localArguments) {
    CliOptions options;
    // haveProject allows a single project name. optionsEnded stops option parsing after "--".
    // plotSizeGiven serves the check after the loop that --plot-size comes with --plot.
    bool haveProject = false;
    bool optionsEnded = false;
    bool plotSizeGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        // "--" ends the options: what follows is a name, whatever it begins with.
        if (!optionsEnded && name == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded) {
            // A second name after "--" is still refused.
            if (haveProject) {
                return {std::nullopt, QStringLiteral("podaj jeden plik projektu")};
            }
            options.project = name;
            haveProject = true;
            continue;
        }
        std::optional<QString> inlineValue;
        // Only arguments starting with "--" may carry an inline value: "--dx=5" splits into "--dx"
        // and "5". section from 1 keeps any later "=", so "--fit=a=b.txt" gives "a=b.txt".
        if (name.startsWith(QLatin1String("--")) && name.contains(QLatin1Char('='))) {
            inlineValue = name.section(QLatin1Char('='), 1);
            name = name.section(QLatin1Char('='), 0, 0);
        }
        // The inline value wins. Otherwise the next argument is consumed by advancing i, so it is
        // never read again as an option. This lets a value start with "-", as in "--dx -5".
        auto takeValue = [&]() -> std::optional<QString> {
            if (inlineValue) {
                return inlineValue;
            }
            if (i + 1 < arguments.size()) {
                return arguments[++i];
            }
            return std::nullopt;
        };
        if (name == QLatin1String("--dx") || name == QLatin1String("--dy") ||
            name == QLatin1String("--angle")) {
            const auto text = takeValue();
            if (!text) {
                return {std::nullopt, QStringLiteral("brak wartości opcji %1").arg(name)};
            }
            const auto value = ParseCliNumber(*text);
            if (!value) {
                return {std::nullopt,
                        QStringLiteral("nieprawidłowa liczba dla %1: \"%2\"").arg(name, *text)};
            }
            (name == QLatin1String("--dx")   ? options.dx
             : name == QLatin1String("--dy") ? options.dy
                                             : options.angle) = *value;
            (name == QLatin1String("--angle") ? options.angleGiven : options.shiftGiven) = true;
        } else if (IsFitOption(name)) {
            const auto text = takeValue();
            const QString error = text ? TakeFitOption(name, *text, options)
                                       : QStringLiteral("brak wartości opcji %1").arg(name);
            if (!error.isEmpty()) {
                return {std::nullopt, error};
            }
            // The raw bytes are taken only when the caller supplies them alongside the text
            // arguments. i now indexes the value's argument, or, for the "=" form, the whole
            // option, from which the part after the first "=" is kept.
            if (name == QLatin1String("--fit") && localArguments.size() == arguments.size()) {
                const QByteArray& local = localArguments[i];
                options.fitFileLocalName = inlineValue ? local.mid(local.indexOf('=') + 1) : local;
            }
        } else if (name == QLatin1String("--scope")) {
            const auto text = takeValue();
            const auto scope = text ? ParseScope(*text) : std::nullopt;
            if (!scope) {
                return {std::nullopt,
                        QStringLiteral("--scope przyjmuje all|emitters (wszystko|emitory)")};
            }
            options.scope = *scope;
        } else if (name == QLatin1String("--plot")) {
            const auto text = takeValue();
            // The suffix is the text after the last point, lowercased, so "a.PNG" passes; "png"
            // alone fails because it has no point.
            const QString suffix = text ? text->section(QLatin1Char('.'), -1).toLower() : QString();
            if (!text || text->isEmpty() || !text->contains(QLatin1Char('.')) ||
                (suffix != QLatin1String("png") && suffix != QLatin1String("svg"))) {
                return {std::nullopt, QStringLiteral("--plot przyjmuje plik .png albo .svg: \"%1\"")
                                          .arg(text.value_or(QString()))};
            }
            options.plotPath = *text;
        } else if (name == QLatin1String("--plot-size")) {
            const auto text = takeValue();
            const auto size = text ? ParsePlotSize(*text) : std::nullopt;
            if (!size) {
                return {std::nullopt, QStringLiteral("--plot-size przyjmuje SZEROKOŚĆxWYSOKOŚĆ "
                                                     "(%1), np. 1600x1000")
                                          .arg(PlotSizeLimitsText())};
            }
            if (!PlotSizeAccepted(*size)) {
                // Unlike the format error above, this one passes a third field to the result.
                return {std::nullopt,
                        QStringLiteral("rozmiar obrazu %1 poza dopuszczalnym zakresem (%2)")
                            .arg(*text, PlotSizeLimitsText()),
                        true};
            }
            options.plotSize = *size;
            plotSizeGiven = true;
        } else if (const auto target = SwitchNamed(name)) {
            // A switch given with "=" is refused, e.g. "--yes=1".
            if (inlineValue) {
                return {std::nullopt, QStringLiteral("opcja %1 nie przyjmuje wartości").arg(name)};
            }
            options.*(*target) = true;
        } else if (name.startsWith(QLatin1Char('-')) && name != QLatin1String("-")) {
            return {std::nullopt, QStringLiteral("nieznana opcja: %1").arg(arguments[i])};
        } else if (haveProject) {
            return {std::nullopt, QStringLiteral("podaj jeden plik projektu")};
        } else {
            options.project = arguments[i];
            haveProject = true;
        }
    }
    // The combination checks run after the whole walk, so the order of the options does not affect
    // them.
    if (const QString error = CheckFitOptions(options); !error.isEmpty()) {
        return {std::nullopt, error};
    }
    // The project may be left out only for --help or for a fit that is only printed.
    if (!haveProject && !options.help && !FitOnly(options)) {
        return {std::nullopt, QStringLiteral("brak pliku projektu")};
    }
    if (plotSizeGiven && options.plotPath.isEmpty()) {
        return {std::nullopt, QStringLiteral("--plot-size tylko razem z --plot")};
    }
    if (!options.plotPath.isEmpty() && (options.info || options.backup || options.dryRun)) {
        return {std::nullopt,
                QStringLiteral("--plot nie łączy się z --info, --backup ani --dry-run")};
    }
    return {options, {}};
}

QString CliUsageText() {
    // The limits and exit codes in this text are written out by hand, not read from the constants
    // the checks use, so they must be kept in step with them.
    return QStringLiteral(
        "Użycie: obroty-cli [--dx M] [--dy M] [--angle STOPNIE] [--scope all|emitters]\n"
        "                   [--backup] [--yes] [--dry-run] [--info] [--] PROJEKT.tavrin\n"
        "       obroty-cli --fit PUNKTY.txt [--max-residual M] [opcje] PROJEKT.tavrin\n"
        "       obroty-cli --angle STOPNIE --pivot X,Y [opcje] PROJEKT.tavrin\n"
        "       obroty-cli --plot OBRAZ.png|OBRAZ.svg [--plot-size SZERxWYS] [opcje]\n"
        "                  PROJEKT.tavrin\n"
        "Przesuwa współrzędne projektu o dX, dY metrów i/lub obraca je o kąt (stopnie,\n"
        "przeciwnie do ruchu wskazówek zegara) wokół początku układu, zaokrągla do 0,01 m\n"
        "i zapisuje wszystko w jednej transakcji.\n"
        "  --dx, --dy, --angle  liczby z kropką lub przecinkiem; domyślnie 0\n"
        "  --scope              all/wszystko (domyślnie) albo emitters/emitory\n"
        "  --backup             najpierw kopia PROJEKT.tavrin.bak (projekt na serwerze\n"
        "                       albo otwarty przez serwer na tym komputerze: kopia\n"
        "                       PROJEKT.tavrin.DATA_CZAS_ZNACZNIK.fbk, którą serwer\n"
        "                       zapisuje obok projektu); gdy się nie uda, przebieg\n"
        "                       się kończy (kod 1), także z --yes\n"
        "  --yes                bez pytania o potwierdzenie (wymagane bez terminala)\n"
        "  --dry-run            tylko policz wiersze do zmiany; nic nie zapisuje\n"
        "                       i nie pyta o potwierdzenie\n"
        "  --info               pokaż nazwę zakładu i liczbę emitorów\n"
        "  --fit PLIK           dX, dY i kąt dopasowane do punktów z pliku (wiersze\n"
        "                       [nazwa] x y X Y: położenie w projekcie i docelowe);\n"
        "                       wyklucza --dx/--dy/--angle; z --dry-run tylko wypisuje\n"
        "                       dopasowanie (projekt wtedy zbędny)\n"
        "  --max-residual M     z --fit: odmowa (kod 3), gdy największa odchyłka > M m\n"
        "  --pivot X,Y          z --angle: obrót wokół punktu (X;Y przy przecinku\n"
        "                       dziesiętnym) zamiast wokół początku układu\n"
        "  --plot OBRAZ         zamiast przesuwać, zapisz obraz projektu przed (szary)\n"
        "                       i po przesunięciu (kolorowy), PNG albo SVG według\n"
        "                       rozszerzenia, z wartościami --dx/--dy/--angle, --fit\n"
        "                       albo --pivot i zakresem --scope; projekt zostaje\n"
        "                       bez zmian\n"
        "  --plot-size SZERxWYS rozmiar obrazu w pikselach, domyślnie 1600x1000,\n"
        "                       od 480x360 do 10000x10000\n"
        "  --                   koniec opcji: dalej nazwa pliku, także zaczynająca się od -\n"
        "Limity (poza nimi odmowa z kodem 5, zanim cokolwiek zostanie zapisane):\n"
        "  przesunięcia i współrzędne (--dx, --dy, --pivot, punkty z pliku, wynik\n"
        "  dopasowania) od -1 000 000 000 do 1 000 000 000 m, kąt od -1 000 000\n"
        "  do 1 000 000°; plik punktów najwyżej 16 MiB, 4096 znaków w wierszu\n"
        "  i 10 000 par.\n"
        "Nazwa pliku jest brana dosłownie (cudzysłów jest częścią nazwy); nazwa ze spacją\n"
        "na początku lub końcu albo nieczytelna w kodowaniu systemu jest odrzucana.\n"
        "Komunikaty idą na standardowe wyjście błędów; po sukcesie ostatni wiersz\n"
        "standardowego wyjścia podaje liczby zmienionych wierszy, np.\n"
        "EMITORY 120 RYSUNKI 40 PUNKTY 10000; z --fit lub --pivot wiersz przed nim\n"
        "podaje użyte wartości: DX 123.456 DY -78.900 ANGLE 1.234567890.\n"
        "Kod wyjścia: 0 gotowe (także gdy zmiany zapisano, a potem coś się nie udało:\n"
        "wtedy ostrzeżenie \"Uwaga\" mówi co), 1 błąd (nic nie zmieniono, także zły\n"
        "plik punktów), 2 złe argumenty, 3 odmowa (dane zerowe lub nieprawidłowe, brak\n"
        "potwierdzenia, odchyłka ponad --max-residual), 4 projekt zmieniony, ale\n"
        "wiersza wyniku nie udało się wypisać, 5 wejście poza limitem (nic nie\n"
        "zmieniono), 130/143/129 przerwano sygnałem SIGINT/SIGTERM/SIGHUP (przebieg\n"
        "wycofany).\n");
}

}  // namespace obroty
