# Front end to the CMake presets. `make demo` and `make test` work on a fresh machine.
JOBS ?= $(shell nproc)
DEMO ?= demo/BrioDemo
FUZZ_SECONDS ?= 30

.PHONY: deps build demo test tsan bench fuzz fuzz-smoke format clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

# The demo talks to the development game server on port 7777, started beside it.
demo: build
	@build/release/brio gameserver --port 7777 & server=$$!; \
	build/release/brio run $(DEMO) --frames 300; status=$$?; \
	kill $$server 2>/dev/null; wait $$server 2>/dev/null; exit $$status

test: deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(JOBS)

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
