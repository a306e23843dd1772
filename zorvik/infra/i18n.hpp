// The stand-in's words go through its own text domain: it must never claim the module's, nor the
// catalogues of a real archive manager that may be installed beside it. Names and numbers go
// into the sentences through say() (zorvik/infra/messages.hpp), and nothing else.
#pragma once

#include <glib.h>
#include <libintl.h>

#include "zorvik/config.h"

#define _(s) dgettext(ZORVIK_TEXT_DOMAIN, s)
#define N_(s) s
// A short word that means different things in different places ("Pause" a button, not a state).
#define C_(context, s) g_dpgettext2(ZORVIK_TEXT_DOMAIN, context, s)
// A sentence whose words depend on a number ("1 archive", "5 archives").
#define P_(singular, plural, n) g_dngettext(ZORVIK_TEXT_DOMAIN, singular, plural, n)
