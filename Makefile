# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
# The maker's web host serving the remote policy: one value for the pages' build and the native one.
QUILLO_POLICY_HOST ?= quillo.app
# The support contact: the native support e-mail's recipient and the address the help page shows.
QUILLO_SUPPORT_TO_EMAIL_DEFAULT ?= support@quillo.app

.PHONY: setup pages native build run test mutate clean

setup:
	./scripts/setup.sh

pages: setup
	cd web && QUILLO_POLICY_HOST=$(QUILLO_POLICY_HOST) QUILLO_SUPPORT_TO_EMAIL_DEFAULT=$(QUILLO_SUPPORT_TO_EMAIL_DEFAULT) npm run build

native: pages
	cmake -S . -B $(BUILD_DIR) -G Ninja -DQUILLO_POLICY_HOST=$(QUILLO_POLICY_HOST) -DQUILLO_SUPPORT_TO_EMAIL_DEFAULT=$(QUILLO_SUPPORT_TO_EMAIL_DEFAULT)
	cmake --build $(BUILD_DIR) -j $$(($$(./scripts/cpus.sh) + 2))

build: native

run: build
	./scripts/run.sh

test: build
	./scripts/test.sh

# Mutation testing of the pages' data-keeping modules; not part of `make test` (hours for all).
mutate: setup
	cd web && npm run mutate

clean:
	rm -rf $(BUILD_DIR) web/dist
