#pragma once
// Small services the whole configuration program shares: the names of the two semaphores a
// running configuration program listens on, and the packed program version.
#include <QString>
#include <cstdint>

// Asks a running configuration program to reload its lists from the database.
constexpr char ConfigTrigger_ReloadSql[] = "OndaroConfig_Trigger_ReloadSql";
// Tells a running configuration program that a second start left an import file for it.
constexpr char ConfigTrigger_Show[] = "OndaroConfig_Trigger_Show";
// Asks a running steward to reload the configuration database.
constexpr char StewardTrigger_ReloadSql[] = "OndaroSteward_Trigger_ReloadSql";

// Major, minor, build and revision packed into bits 31-24, 23-16, 15-8 and 7-0; each part
// keeps its low 8 bits (20.12.1.0 gives 0x140C0100).
uint32_t PackModuleVersion(uint32_t major, uint32_t minor, uint32_t build, uint32_t revision);

// The packed version of a "major.minor.build[.revision]" text; 0, with a note on standard
// output, when the text holds no version.
uint32_t ModuleVersionFromText(const QString &version);

// The packed version of the running program (the version the build gives every program).
uint32_t GetModuleVersion();
