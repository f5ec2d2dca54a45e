#include "backend/process.h"
