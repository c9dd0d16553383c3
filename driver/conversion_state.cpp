#include "driver/conversion_state.h"

ConversionState state;
