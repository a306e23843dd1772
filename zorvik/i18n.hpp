// The stand-in's words go through its own text domain: it must never claim the module's, nor the
// catalogues of a real archive manager that may be installed beside it.
#pragma once

#include <libintl.h>

#define ZORVIK_TEXT_DOMAIN "zorvik-standin"
#define _(s) dgettext(ZORVIK_TEXT_DOMAIN, s)
#define N_(s) s
