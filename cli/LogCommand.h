#pragma once

#include "cli/ExitCode.h"

// fennik5-cli log: the record of updates, the older file first.
ExitCode PrintRecord();
