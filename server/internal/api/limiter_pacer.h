// The remote upload limiter behind the upload pacing link.
#pragma once

#include <memory>

#include "api/middleware.h"

namespace pellucine::upload {
class Limiter;
}

namespace pellucine::api {

// Paces response bodies through limiter, one flow per key.
std::shared_ptr<UploadPacer> LimiterPacer(std::shared_ptr<upload::Limiter> limiter);

}  // namespace pellucine::api
