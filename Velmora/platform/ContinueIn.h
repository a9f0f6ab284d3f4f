#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <functional>
#include <memory>
#include <type_traits>

// The one way this app continues work when a future finishes: the function runs on the context's thread (the
// GUI thread for every caller) with the future's result, and only while the context object still lives. When
// the context is gone by then (a screen closed, a service torn down at quit) or the future was canceled, the
// function does not run and the future returned is canceled, so continuations chained on it do not run either.
//
// QFuture::then(context, ...) of Qt 6.4 asserts when its context is gone by the time the future finishes (a
// Debug build aborts, also for the application object when a worker finishes after quit) and a Release build
// drops the continuation without finishing what was chained on it. Here a watcher owned by the context follows
// the future: deleting the context disconnects it under the future's own lock, so a worker finishing later
// reaches nothing, and the promise, unfinished as it goes, is canceled by its destructor.
template <typename T, typename Function>
auto continueIn(QObject* context, QFuture<T> future, Function function)
{
    using Result = std::conditional_t<std::is_void_v<T>, std::invoke_result<Function>, std::invoke_result<Function, T>>;
    using R = typename Result::type;

    Q_ASSERT(context);
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> continued = promise->future();
    promise->start();
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, promise, function = std::move(function)]() mutable {
                         watcher->deleteLater();
                         const QFuture<T> done = watcher->future();
                         if (done.isCanceled()) {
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
    watcher->setFuture(std::move(future));
    return continued;
}
