#include "board/pyliteral.h"
