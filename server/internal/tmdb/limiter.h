// TMDB's requests share one token bucket of the kind every outside service uses.
#pragma once

#include "httpx/limiter.h"

namespace pellucine::tmdb {

using Limiter = httpx::Limiter;

}  // namespace pellucine::tmdb
