#pragma once

// What the operator reads in message boxes and status fields, in one place. The link and
// the decoder report facts; the window, the pages and the command line say them with these.
namespace qexconf::text {

inline constexpr const char* kPortError = "COM-Port Fehler!";
inline constexpr const char* kNoAnswer = "Keine Antwort";
inline constexpr const char* kNoAcknowledgement = "Keine Quittung";
inline constexpr const char* kAcknowledged = "Quittung (E5)";
inline constexpr const char* kGarbledAnswer = "Antwort gest\u00F6rt (Kollision)";
inline constexpr const char* kCollision = "Kollision";
// A poll request answered by another meter than the one polled.
inline constexpr const char* kOtherMeterAnswer = "Antwort von einem anderen Z\u00E4hler";
inline constexpr const char* kFileError = "CFileException";
// Polling stopped by something other than a maker page's "Stop": the measurement log stays
// on and goes on with the next "Pollen".
inline constexpr const char* kLoggingPaused = "Loggen unterbrochen: Pollen beendet";
inline constexpr const char* kSureQuestion = "Achtung! Sind Sie sicher?";

}  // namespace qexconf::text
