#pragma once

#include <string>

#include "cli/ExitCode.h"

// fennik5-cli log: the record of updates, the older file first.
// Prints the record of updates, older file first; with serial, only the
// lines of that instrument.
ExitCode PrintRecord(const std::string& serial = std::string());
