# make run   — install what is missing, build the server and run it with data in ./data
# make test  — install what is missing, build everything and run every test
# make bench — build and run the benchmarks
# make web   — build the web client (Node.js 20.19 or later and npm) for the server to embed

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps web web-if-node build run test bench clean

all: build

deps:
	@./scripts/install-deps

WEB_SOURCES := $(shell find web/src web/public -type f 2>/dev/null) \
  $(wildcard web/index.html web/vite.config.ts web/tsconfig.json web/package.json web/package-lock.json)
NODE_OK := $(shell node -e 'const [a,b]=process.versions.node.split(".").map(Number);process.exit(a>20||(a==20&&b>=19)?0:1)' 2>/dev/null && command -v npm >/dev/null && echo yes)

web/dist/index.html: $(WEB_SOURCES)
	cd web && npm run build

web: deps
	@[ -n "$(NODE_OK)" ] || { echo "make web needs Node.js 20.19 or later and npm"; exit 1; }
	@$(MAKE) --no-print-directory web/dist/index.html

# The client is built before the server embeds it, when Node.js can build it;
# without it the server still builds and says how to build the client.
web-if-node: deps
	@if [ -n "$(NODE_OK)" ]; then $(MAKE) --no-print-directory web/dist/index.html; \
	else echo "Node.js 20.19+ and npm not found: the server is built without the web client"; fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps web-if-node $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	PELLUCINE_DATA_DIR=$${PELLUCINE_DATA_DIR:-./data} $(BUILD)/server/cmd/server/pellucine serve

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	@./scripts/install-deps --bench
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLUCINE_BENCH=ON -DPELLUCINE_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bench/*_bench; do [ -x "$$b" ] || continue; echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(BUILD)-bench
