#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThread>

#include <functional>
#include <memory>
#include <type_traits>

// The one way this app continues work when a future finishes: the function runs on the context's thread (the
// GUI thread for every caller) with the future's result, and only while the context object still lives. When
// the context is gone by then (a screen closed, a service torn down at quit) or the future was canceled, the
// function does not run and the future returned is canceled, so continuations chained on it do not run either.
// A future finished already, or finished on the context's thread, continues at once.
//
// QFuture::then(context, ...) of Qt 6.4 asserts when its context is gone by the time the future finishes (a
// Debug build aborts, also for the application object when a worker finishes after quit) and a Release build
// drops the continuation without finishing what was chained on it. Here a watcher owned by the context follows
// a future finished on another thread: deleting the context disconnects it under the future's own lock, so a
// worker finishing later reaches nothing, and the promise left unfinished is canceled by its destructor.
template <typename T, typename Function>
auto continueIn(QObject* context, QFuture<T> future, Function function)
{
    using Result = std::conditional_t<std::is_void_v<T>, std::invoke_result<Function>, std::invoke_result<Function, T>>;
    using R = typename Result::type;
    struct State {
        QPromise<R> promise;
        Function function;
        QPointer<QObject> guard;
        bool delivered = false; // touched on the context's thread only
    };

    Q_ASSERT(context);
    auto state = std::make_shared<State>(State{QPromise<R>(), std::move(function), context});
    state->promise.start();
    QFuture<R> continued = state->promise.future();
    const auto deliver = [](State& s, const QFuture<T>& done) {
        if (s.delivered)
            return;
        s.delivered = true;
        if (!s.guard || done.isCanceled()) {
            s.promise.future().cancel();
            s.promise.finish();
            return;
        }
        if constexpr (std::is_void_v<T> && std::is_void_v<R>) {
            std::invoke(s.function);
        } else if constexpr (std::is_void_v<T>) {
            s.promise.addResult(std::invoke(s.function));
        } else if constexpr (std::is_void_v<R>) {
            std::invoke(s.function, done.result());
        } else {
            s.promise.addResult(std::invoke(s.function, done.result()));
        }
        s.promise.finish();
    };

    // Finished already, or finished later on the context's own thread: at once, as a continuation would run.
    QThread* const target = context->thread();
    future.then([state, target, deliver](QFuture<T> done) {
        if (QThread::currentThread() == target)
            deliver(*state, done);
    });
    if (QThread::currentThread() != target || !state->delivered) {
        auto* watcher = new QFutureWatcher<T>(context);
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, state, deliver] {
            watcher->deleteLater();
            deliver(*state, watcher->future());
        });
        watcher->setFuture(std::move(future));
    }
    return continued;
}
