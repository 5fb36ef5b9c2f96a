// Cases for check-co-await.sh (read by clang-query only, never built): every
// line marked "flagged" must be reported, and no other line.
#include <coroutine>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct Counted {
  Counted(int n = 0) : n(n) {}
  Counted(const Counted&) = default;
  ~Counted() {}
  int n;
};
struct Response {  // an aggregate with members that own memory
  int status;
  std::vector<std::string> headers;
  std::string body;
};
struct Handle {  // not an aggregate
  Handle() = default;
  std::shared_ptr<int> core;
};
struct Point {
  int x;
  int y;
};

struct Task {
  struct promise_type {
    Task get_return_object() { return {}; }
    std::suspend_never initial_suspend() { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() {}
  };
};
struct Awaiter {
  ~Awaiter() {}
  bool await_ready() { return false; }
  void await_suspend(std::coroutine_handle<>) {}
  Counted await_resume() { return {}; }
};

Awaiter send(const Response&, bool = false) { return {}; }
Awaiter send_copy(Response) { return {}; }
Awaiter with(Handle, int) { return {}; }
Awaiter at(const Point&) { return {}; }
Awaiter count(const Counted&) { return {}; }
Awaiter names(std::initializer_list<std::string>) { return {}; }
Awaiter text(std::string) { return {}; }
template <class F>
Awaiter run(F&&) { return {}; }
const Handle& handle();
Response make_response();

Task aggregates() {
  co_await send(Response{413, {}, {}}, false);  // flagged
  co_await send_copy(Response{200, {}, "x"});  // flagged
  co_await send(make_response());  // flagged
  co_await at(Point{1, 2});
  co_await at({3, 4});
}

Task classes() {
  co_await count(Counted{8});  // flagged
  co_await text(std::string("panicked"));  // flagged
  co_await names({"a", "b"});  // flagged
  co_await count(text("inner").await_resume());  // flagged
}

Task closures() {
  Counted kept{5};
  int n = 1;
  co_await run([kept] { (void)kept; });  // flagged
  co_await run([&kept, n] { (void)kept, (void)n; });
  auto named = [kept] { (void)kept; };
  co_await run(named);
  co_await run(std::move(named));
}

Task named_first() {
  Response answer{413, {}, {}};
  co_await send(answer);
  co_await send_copy(answer);
  co_await send_copy(std::move(answer));
  co_await with(handle(), 1);
  Handle mine;
  co_await with(std::move(mine), 2);
  Counted got = co_await count(got);
  (void)got;
}

// Temporaries inside a lambda's body are not the coroutine's: the body runs
// when the closure is called.
Task bodies() {
  co_await run([] { return std::string("made in the body").size(); });
}

// A promise that takes every awaited object by value first, as Boost.Asio's does.
struct Transforming {
  struct promise_type {
    Transforming get_return_object() { return {}; }
    std::suspend_never initial_suspend() { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() {}
    Awaiter await_transform(Awaiter awaited) { return awaited; }
  };
};

Transforming transformed() {
  co_await count(Counted{10});  // flagged
  co_await with(handle(), 4);
  Response answer{413, {}, {}};
  co_await send(answer);
}

// A coroutine that is itself a lambda.
auto inner = []() -> Task {
  co_await count(Counted{9});  // flagged
  co_await with(handle(), 3);
};
