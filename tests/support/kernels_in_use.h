#pragma once

#include "codec/full_lines.h"

// Sets the converters' kernels for the test, and the chosen ones back after it.
class KernelsInUse {
  public:
    explicit KernelsInUse(const FullLineKernels& kernels) : chosen(kernels_in_use())
    {
        kernels_in_use() = &kernels;
    }
    ~KernelsInUse()
    {
        kernels_in_use() = chosen;
    }
    KernelsInUse(const KernelsInUse&) = delete;
    KernelsInUse& operator=(const KernelsInUse&) = delete;

  private:
    const FullLineKernels* chosen;
};
