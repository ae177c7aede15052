// The IMAP class's identity, for the units that report errors with it.
#pragma once

#include <norva/imap/imap.h>
