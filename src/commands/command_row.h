// One row of the command table: the command's name, its parameters in decoding order, where it
// runs and the adapter that calls its body. Subsystems build their rows with `command(...)`:
//
//   commands::command("set_input_device", RunsOn::Task,
//                     params(arg<std::string>("name"), state<AudioState>()),
//                     [](std::string name, AudioState& audio) { return set_input_device(audio, name); })
//
// Parameters:
//   arg<T>("key")   a JSON argument read by read_as<T> (commands/json_readers.h); std::optional<T>
//                   makes it optional (absent or null reads as none)
//   app()           the application handle, passed as framework::App&
//   state<T>()      the managed value of type T, passed as T&
//   pool()          the pool the command runs on, passed as TaskPool& (to queue later work)
// The body takes the decoded values in the same order, spelled with their types (no `auto`).
// It may return nothing, Status, bool, a record (converted by its to_json(OrderedJson&, const T&))
// or Result of one of these; a failed Result rejects the call with its sentence.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "commands/json_readers.h"
#include "commands/task_pool.h"
#include "core/json.h"
#include "core/result.h"
#include "framework/framework.h"

namespace quillo::commands {

enum class RunsOn {
  EventLoop,  // answered before the dispatcher returns
  Task,       // decoded and run on the blocking pool, answered when the body finishes
  InOrder,    // as Task, but one at a time in the order the calls came (the notes file's commands)
};

// The call as the parameters see it.
class CallArguments {
 public:
  CallArguments(const framework::CommandInvocation& invocation, TaskPool& pool)
      : invocation_(invocation), pool_(pool) {}

  const std::string& command() const { return invocation_.name; }
  framework::App& app() const { return *invocation_.app; }
  TaskPool& pool() const { return pool_; }

  // The value under `key`: null when the key is missing or the body is not an object; the
  // bytes-payload failure when the body is raw bytes.
  Result<const OrderedJson*> find(std::string_view key) const;

 private:
  const framework::CommandInvocation& invocation_;
  TaskPool& pool_;
};

// The rejection texts of argument decoding.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail);
std::string missing_required_key(std::string_view command, std::string_view key);
std::string state_not_managed(std::string_view command);

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class T>
struct JsonArg {
  using value_type = T;
  std::string key;

  Result<T> decode(const CallArguments& call) const {
    auto found = call.find(key);
    if (!found) return err(invalid_args(key, call.command(), found.error()));
    const OrderedJson* value = *found;
    if (!value) {
      if constexpr (is_optional_v<T>) {
        return T{};
      } else {
        return err(invalid_args(key, call.command(), missing_required_key(call.command(), key)));
      }
    }
    auto read = read_as<T>(*value);
    if (!read) return err(invalid_args(key, call.command(), read.error()));
    return read;
  }
};

struct AppArg {
  using value_type = std::reference_wrapper<framework::App>;
  Result<value_type> decode(const CallArguments& call) const { return std::ref(call.app()); }
};

struct PoolArg {
  using value_type = std::reference_wrapper<TaskPool>;
  Result<value_type> decode(const CallArguments& call) const { return std::ref(call.pool()); }
};

// Holds the managed value for the body's run and hands it over as T&.
template <class T>
class Managed {
 public:
  explicit Managed(std::shared_ptr<T> value) : value_(std::move(value)) {}
  operator T&() const { return *value_; }

 private:
  std::shared_ptr<T> value_;
};

template <class T>
struct StateArg {
  using value_type = Managed<T>;
  Result<value_type> decode(const CallArguments& call) const {
    auto value = call.app().state().try_get<T>();
    if (!value) return err(state_not_managed(call.command()));
    return Managed<T>(std::move(value));
  }
};

template <class T>
JsonArg<T> arg(std::string_view key) {
  return {std::string(key)};
}
inline AppArg app() { return {}; }
inline PoolArg pool() { return {}; }
template <class T>
StateArg<T> state() {
  return {};
}

template <class... P>
struct Params {
  std::tuple<P...> items;
};
template <class... P>
Params<P...> params(P... items) {
  return {{std::move(items)...}};
}

// Decodes the parameters one after another; the first failure stops the decoding.
template <class... P>
Result<std::tuple<typename P::value_type...>> decode_params(const CallArguments& call, const Params<P...>& params) {
  std::tuple<std::optional<typename P::value_type>...> slots;
  std::optional<Error> failure;
  auto decode_one = [&]<std::size_t I>() {
    auto decoded = std::get<I>(params.items).decode(call);
    if (!decoded) {
      failure = std::move(decoded).take_error();
      return false;
    }
    std::get<I>(slots).emplace(std::move(decoded).value());
    return true;
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)(decode_one.template operator()<I>() && ...);
  }(std::index_sequence_for<P...>{});
  if (failure) return std::move(*failure);
  return std::apply([](auto&... slot) { return std::tuple<typename P::value_type...>{std::move(*slot)...}; }, slots);
}

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

// The JSON answer of a body's value.
template <class T>
OrderedJson answer_json(T&& value) {
  return OrderedJson(std::forward<T>(value));
}

template <class Body, class Tuple>
Result<OrderedJson> run_body(const Body& body, Tuple&& decoded) {
  using R = decltype(std::apply(body, std::forward<Tuple>(decoded)));
  if constexpr (std::is_void_v<R>) {
    std::apply(body, std::forward<Tuple>(decoded));
    return OrderedJson(nullptr);
  } else if constexpr (std::is_same_v<R, Status>) {
    Status status = std::apply(body, std::forward<Tuple>(decoded));
    if (!status) return std::move(status).take_error();
    return OrderedJson(nullptr);
  } else if constexpr (is_result<R>::value) {
    R result = std::apply(body, std::forward<Tuple>(decoded));
    if (!result) return std::move(result).take_error();
    return answer_json(std::move(result).value());
  } else {
    return answer_json(std::apply(body, std::forward<Tuple>(decoded)));
  }
}

struct CommandRow {
  std::string name;
  RunsOn runs_on = RunsOn::EventLoop;
  // Decodes the arguments and runs the body: the answer, or the rejection sentence.
  std::function<Result<OrderedJson>(const CallArguments&)> run;
};

template <class Body, class... P>
CommandRow command(std::string_view name, RunsOn runs_on, Params<P...> params, Body body) {
  return CommandRow{std::string(name), runs_on,
                    [params = std::move(params), body = std::move(body)](const CallArguments& call)
                        -> Result<OrderedJson> {
                      auto decoded = decode_params(call, params);
                      if (!decoded) return std::move(decoded).take_error();
                      return run_body(body, std::move(decoded).value());
                    }};
}

}  // namespace quillo::commands
