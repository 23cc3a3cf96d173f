#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace obroty {

// What the program accepts as input. Each limit is far beyond any real project
// and keeps a hostile or broken input from eating memory or turning every
// coordinate into nonsense; an input beyond one is refused before anything is
// written.

// Control-point files.
constexpr std::int64_t kControlPointsFileMaxBytes = 16 * 1024 * 1024;
constexpr int kControlPointsLineMaxChars = 4096;
constexpr int kControlPointsMaxPairs = 10000;

// Coordinates (typed, read from a file, a pivot) and the shift of a move, in
// metres; the angle of a move in degrees.
constexpr double kCoordinateMaxMetres = 1e9;
constexpr double kAngleMaxDegrees = 1e6;

// The sides of a picture written by the command line, in pixels.
constexpr int kPictureMinWidth = 480;
constexpr int kPictureMinHeight = 360;
constexpr int kPictureMaxSide = 10000;

// Nothing when `value` is finite and within ±kCoordinateMaxMetres, else why
// not, naming `what` ("dX", "współrzędna x") and the range.
std::optional<QString> CoordinateRefusal(const QString& what, double value);

// The same for an angle and ±kAngleMaxDegrees.
std::optional<QString> AngleRefusal(const QString& what, double degrees);

// The first refusal of a move's shift and angle, if any.
std::optional<QString> MoveRefusal(double dx, double dy, double degrees);

// "± 1 000 000 000 m" as the messages and the help name the range.
QString CoordinateRangeText();
QString AngleRangeText();

}  // namespace obroty
