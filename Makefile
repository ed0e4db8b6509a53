# Front end to the CMake presets. `make demo` and `make test` work on a fresh machine.
JOBS ?= $(shell nproc)
DEMO ?= demo/BrioDemo
FUZZ_SECONDS ?= 30

.PHONY: deps build demo dev-build test lint tsan bench fuzz fuzz-smoke format clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

# The demo's content server (its package's Config/ServerConfig.xml points at this port) and
# the development game server on port 7777, both started beside it.
DEMO_CONTENT ?= demo/Content
DEMO_PORT = 8642

demo: build
	build/release/brio pack version $(DEMO_CONTENT) build/demo-content
	@build/release/brio serve build/demo-content --port $(DEMO_PORT) --quiet & server=$$!; \
	build/release/brio gameserver --port 7777 & game=$$!; \
	trap 'kill $$server $$game 2>/dev/null; wait $$server $$game 2>/dev/null' EXIT; \
	for i in $$(seq 50); do \
	  curl -sf -o /dev/null http://127.0.0.1:$(DEMO_PORT)/CfgURLConfig.xml && break; sleep 0.1; \
	done; \
	kill -0 $$server 2>/dev/null || { echo "make demo: no content server on port $(DEMO_PORT)" >&2; exit 1; }; \
	build/release/brio run $(DEMO) --frames 300

dev-build: deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

test: dev-build
	ctest --preset dev -j $(JOBS)

# clang-tidy over the product's sources, every finding an error. It needs only the dev
# preset's compile database (configured when missing), not its build.
lint: deps
	python3 scripts/lint.py -j $(JOBS)

tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	bash bench/run-all.sh build/bench

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

fuzz-smoke: fuzz
	bash fuzz/smoke.sh build/fuzz $(FUZZ_SECONDS)

format:
	git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf build
