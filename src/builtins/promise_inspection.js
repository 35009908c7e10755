// Kiv.peek and Kiv.peek.status: a promise's state, read synchronously by its status field
// (0 pending, 1 fulfilled, 2 rejected).

// The settled value (fulfilment value or rejection reason); a pending promise or any other value
// comes back unchanged.
function peek(promise) {
  if (!@isPromise(promise))
    return promise;
  if ((@getPromiseInternalField(promise, @promiseFieldFlags) & @promiseStateMask) === @promiseStatePending)
    return promise;
  return @getPromiseInternalField(promise, @promiseFieldReactionsOrResult);
}

// "pending", "fulfilled" or "rejected"; a value that is not a promise counts as fulfilled.
function peekStatus(promise) {
  if (!@isPromise(promise))
    return "fulfilled";
  var status = @getPromiseInternalField(promise, @promiseFieldFlags) & @promiseStateMask;
  return status === @promiseStatePending ? "pending" : status === @promiseStateFulfilled ? "fulfilled" : "rejected";
}
