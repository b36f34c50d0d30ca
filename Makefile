# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build

.PHONY: setup pages native build run test clean

setup:
	./scripts/setup.sh

pages: setup
	cd web && npm run build

native: pages
	cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR)

build: native

run: build
	./scripts/run.sh

test: build
	./scripts/test.sh

clean:
	rm -rf $(BUILD_DIR) web/dist
