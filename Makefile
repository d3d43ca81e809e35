# make run   — install what is missing, build the server and run it with data in ./data
# make test  — install what is missing, build everything and run every test
# make bench — build and run the benchmarks
# make web   — build the web client for the server to embed (with the Node.js that
#              scripts/install-deps puts in scripts/node; see scripts/web-node)

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps web build run test bench clean

all: build

deps:
	@./scripts/install-deps

WEB_SOURCES := $(shell find web/src web/public -type f 2>/dev/null) \
  $(wildcard web/index.html web/vite.config.ts web/tsconfig.json web/package.json web/package-lock.json scripts/node/package-lock.json)

web/dist/index.html: $(WEB_SOURCES)
	cd web && ../scripts/web-node npm run build

# The server embeds the client, so the client is built first.
web: deps
	@$(MAKE) --no-print-directory web/dist/index.html

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps web $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	PELLUCINE_DATA_DIR=$${PELLUCINE_DATA_DIR:-./data} $(BUILD)/server/cmd/server/pellucine serve

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLUCINE_BENCH=ON -DPELLUCINE_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bench/*_bench; do [ -x "$$b" ] || continue; echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(BUILD)-bench
