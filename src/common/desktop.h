#pragma once
// What both programs set up before their first window (SetUpKoreanDesktop,
// right after the application object) so that they look and read like a
// Korean desktop program whatever the machine's locale and fonts:
//
// - The font names the windows ask for ("굴림", "굴림체", "MS Sans Serif")
//   are mapped through Qt's font substitutions (the program's own table; the
//   user's font configuration is neither read for this nor changed) to fonts
//   the set-up installs (fonts-baekmuk, fonts-nanum): "굴림" to the programs'
//   own digit face (digitface.h: the digits, ",", "-" and "%" sized so the
//   lists' dates, amounts and numbers fit their columns and never touch,
//   and the progress bars' percentages read cleanly) with Baekmuk Batang
//   behind it for every other character (proportional, 12 pixels a
//   syllable, 6 a blank), "MS Sans Serif" to Baekmuk Dotum (a plain sans
//   face for the main window), "굴림체" to NanumGothicCoding (fixed pitch, 6
//   pixels a half-width character, 12 a syllable). The choice is measured
//   against the lists' columns: NanumGothic's 7-pixel digits clip the
//   10-digit student number and the amounts, NanumGothicCoding as the
//   proportional font makes "2,147,483,647" 78 pixels (the amount column
//   has 70), Baekmuk Dotum's 10-pixel hyphen clips "yyyy-mm-dd" in 70, and
//   Baekmuk Gulim has 7-pixel digits.
// - Full hinting (QFont::PreferFullHinting) for the application font, which
//   every window inherits, whatever the desktop asks: no fractional widths.
// - Qt's own Korean translation (qtbase_ko.qm of qt6-translations-l10n: the
//   standard buttons read 확인, 예, 아니요, 취소); texts the programs write
//   themselves stay as written.
// - One fixed Korean locale (QLocale::setDefault) for every number and date
//   the program shows; the status-bar clock is the Korean long time.
// - The program's window icon, drawn (a letter on a coloured square).
//
// Checked by ColumnFit (tests/commlists: every list filled with the largest
// values its fields hold, its numbers painted through the grid's own cell
// painting, one run of ink per character, clear at both cell edges),
// Desktop.TheFiguresOfTheListFontNeverTouch (tests/common), the progress
// bars' percentages (Gauge.ThePercentageIsDrawnInTheDigitFace,
// ListsEnv.TheProgressPanelsPercentageReadsCleanly), and every text of
// every window against its widget's room
// (ShellEnv.EveryTextOfEveryWindowFitsItsWidget,
// UpdaterTest.EveryTextOfBothWindowsFitsItsWidget).
#include <QChar>
#include <QColor>
#include <QIcon>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTime>
#include <utility>
#include <vector>

namespace fm {

// The font names the windows use and the installed families they map to,
// first choice first.
const std::vector<std::pair<QString, QStringList>> &FontMapping();
// Adds the digit face and registers FontMapping() with Qt's font
// substitutions (idempotent).
void MapFonts();

// The locale of every number and date the program shows.
QLocale KoreanLocale();
// The clock's form: the Korean long time, e.g. "오후 8:52:47" (it fits the
// status bar's 77-pixel panel).
QString ClockText(const QTime &time);

// Loads Qt's Korean translation; true when it was found.
bool LoadKoreanTranslation();

// A drawn program icon: the letter on a square of the colour.
QIcon ProgramIcon(QChar letter, const QColor &colour);

// All of the above for a program starting up (after the application object).
void SetUpKoreanDesktop(QChar iconLetter, const QColor &iconColour);

} // namespace fm
