#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <functional>
#include <memory>
#include <type_traits>

// The one way this app continues work when a future finishes: the function runs on the GUI thread with the
// future's result, and only while the context object still lives. When the context is gone by then (a screen
// closed, a service torn down at quit) or the future was canceled, the function does not run and the future
// returned is canceled, so continuations chained on it do not run either.
//
// QFuture::then(context, ...) of Qt 6.4 asserts on a context deleted before the future finishes (a Debug
// build aborts) and a Release build drops the continuation without finishing what was chained on it; this
// keeps the continuation on the application object, which outlives every context, and checks the context
// itself when the result is there.
template <typename T, typename Function>
auto continueIn(QObject* context, QFuture<T> future, Function function)
{
    using Result = std::conditional_t<std::is_void_v<T>, std::invoke_result<Function>, std::invoke_result<Function, T>>;
    using R = typename Result::type;

    Q_ASSERT(context && QCoreApplication::instance());
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> continued = promise->future();
    promise->start();
    future.then(QCoreApplication::instance(),
                [promise, guard = QPointer<QObject>(context), function = std::move(function)](QFuture<T> done) mutable {
                    if (!guard || done.isCanceled()) {
                        promise->future().cancel();
                        promise->finish();
                        return;
                    }
                    if constexpr (std::is_void_v<T> && std::is_void_v<R>) {
                        std::invoke(function);
                    } else if constexpr (std::is_void_v<T>) {
                        promise->addResult(std::invoke(function));
                    } else if constexpr (std::is_void_v<R>) {
                        std::invoke(function, done.result());
                    } else {
                        promise->addResult(std::invoke(function, done.result()));
                    }
                    promise->finish();
                });
    return continued;
}
