# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
# The policy host: one value for the pages' default address and the native content policy.
QUILLO_POLICY_HOST ?= quillo.app

.PHONY: setup pages native build run test clean

setup:
	./scripts/setup.sh

pages: setup
	cd web && QUILLO_POLICY_HOST=$(QUILLO_POLICY_HOST) npm run build

native: pages
	cmake -S . -B $(BUILD_DIR) -G Ninja -DQUILLO_POLICY_HOST=$(QUILLO_POLICY_HOST)
	cmake --build $(BUILD_DIR)

build: native

run: build
	./scripts/run.sh

test: build
	./scripts/test.sh

clean:
	rm -rf $(BUILD_DIR) web/dist
