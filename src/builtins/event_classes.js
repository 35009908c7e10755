// The Event constructor and EventTarget.prototype.dispatchEvent, over the natives of
// web/event_target.cpp.

// The init dictionary is read here, where the reads are cached by the engine; the event itself is
// made natively (`@eventCreate` takes the bubbles, cancelable and composed flags).
// @name Event
// @constructible
function Event(type) {
  if (new.target === @undefined || @argumentCount() < 1)
    new.target === @undefined ? @throwEventConstructorError(not_constructed) : @throwEventConstructorError(no_type);
  if (typeof type !== "string")
    type = @eventTypeString(type);
  var init = @argument(1);
  var flags = 0;
  if (@isObject(init)) {
    if (init.bubbles)
      flags |= @eventFlag(bubbles_flag);
    if (init.cancelable)
      flags |= @eventFlag(cancelable_flag);
    if (init.composed)
      flags |= @eventFlag(composed_flag);
  } else if (init !== @undefined && init !== null) {
    @throwEventConstructorError(init_not_object, init);
  }
  return @eventCreate(new.target, type, flags);
}

// The listener loop runs here so that each listener is called from script, not entered from
// native code once per listener. The natives check the call, mark the event and hand out the
// target's snapshot of its listeners: element 0 the listeners' `this`, then per registration its
// function, or a number for one the native side calls (once, passive, handlers, handleEvent
// objects, node-style listeners), or null once removed.

// An EventTarget (of a script subclass too) shows which types have listeners (@eventListenerTypes)
// and an event (of a script subclass too) shows its state (@eventFlags, @eventType, @eventTarget;
// bits of web/event_flags.def): with no listener of the type, the dispatch is done
// here without a native call. Anything else (the global scope, targets acting for another object,
// an event made with an unusual new.target or being dispatched, wrong arguments) takes the natives.

// @name dispatchEvent
function dispatchEvent(event) {
  if (@isObject(this) && @isObject(event)) {
    var types = @getByIdDirectPrivate(this, "eventListenerTypes");
    var flags = @getByIdDirectPrivate(event, "eventFlags");
    // The phase is not 0 while the event is being dispatched.
    if (types !== @undefined && flags !== @undefined && (flags & @eventFlag(phase_mask)) === 0
      && (types === null || types[@getByIdDirectPrivate(event, "eventType")] === @undefined)) {
      @putByIdDirectPrivate(event, "eventFlags", flags & ~(@eventFlag(trusted_flag) | @eventFlag(stop_propagation_flag) | @eventFlag(stop_immediate_flag)));
      @putByIdDirectPrivate(event, "eventTarget", this);
      return (flags & @eventFlag(default_prevented_flag)) === 0;
    }
  }
  var listeners = @eventDispatchBegin(this, event, @argumentCount());
  if (listeners === true || listeners === false)
    return listeners;
  var receiver = listeners[0];
  var length = listeners.length;
  var called = false;
  for (var i = 1; i < length; i++) {
    var listener = listeners[i];
    if (typeof listener === "number") {
      called = true;
      @eventInvokeListener(this, event, listeners, listener);
    } else if (listener !== null) {
      if (called && @eventImmediateStopped(event))
        continue;
      called = true;
      try {
        var result = listener.@call(receiver, event);
        // A rejected promise from a listener is reported as a throw is.
        if (@isObject(result)) {
          var then = result.then;
          if (@isCallable(then))
            then.@call(result, @undefined, function (error) { @reportListenerError(error); });
        }
      } catch (error) {
        @reportListenerError(error);
      }
    }
  }
  return @eventDispatchEnd(this, event);
}

// The attribute getters read the state an event keeps in its slots (see dispatchEvent), where the
// engine inlines the read; events without the slots, and wrong receivers, take the native getter
// (`@eventAttribute(attribute, receiver)`, the attribute by its row of web/event_attributes.def).

// @getter type
function type() {
  var type = @isObject(this) ? @getByIdDirectPrivate(this, "eventType") : @undefined;
  return type !== @undefined ? type : @eventAttribute(type, this);
}

// @getter bubbles
function bubbles() {
  var flags = @isObject(this) ? @getByIdDirectPrivate(this, "eventFlags") : @undefined;
  return flags !== @undefined ? (flags & @eventFlag(bubbles_flag)) !== 0 : @eventAttribute(bubbles, this);
}

// @getter cancelable
function cancelable() {
  var flags = @isObject(this) ? @getByIdDirectPrivate(this, "eventFlags") : @undefined;
  return flags !== @undefined ? (flags & @eventFlag(cancelable_flag)) !== 0 : @eventAttribute(cancelable, this);
}

// @getter composed
function composed() {
  var flags = @isObject(this) ? @getByIdDirectPrivate(this, "eventFlags") : @undefined;
  return flags !== @undefined ? (flags & @eventFlag(composed_flag)) !== 0 : @eventAttribute(composed, this);
}

// @getter defaultPrevented
function defaultPrevented() {
  var flags = @isObject(this) ? @getByIdDirectPrivate(this, "eventFlags") : @undefined;
  return flags !== @undefined ? (flags & @eventFlag(default_prevented_flag)) !== 0 : @eventAttribute(defaultPrevented, this);
}

// @getter eventPhase
function eventPhase() {
  var flags = @isObject(this) ? @getByIdDirectPrivate(this, "eventFlags") : @undefined;
  return flags !== @undefined ? (flags & @eventFlag(phase_mask)) >> @eventFlag(phase_shift) : @eventAttribute(eventPhase, this);
}

// @getter target
function target() {
  var target = @isObject(this) ? @getByIdDirectPrivate(this, "eventTarget") : @undefined;
  return target !== @undefined ? target : @eventAttribute(target, this);
}

// @getter srcElement
function srcElement() {
  var target = @isObject(this) ? @getByIdDirectPrivate(this, "eventTarget") : @undefined;
  return target !== @undefined ? target : @eventAttribute(srcElement, this);
}

// @getter returnValue
function returnValue() {
  var flags = @isObject(this) ? @getByIdDirectPrivate(this, "eventFlags") : @undefined;
  return flags !== @undefined ? (flags & @eventFlag(default_prevented_flag)) === 0 : @eventAttribute(returnValue, this);
}

// @getter cancelBubble
function cancelBubble() {
  var flags = @isObject(this) ? @getByIdDirectPrivate(this, "eventFlags") : @undefined;
  // Either stop flag.
  return flags !== @undefined ? (flags & (@eventFlag(stop_propagation_flag) | @eventFlag(stop_immediate_flag))) !== 0 : @eventAttribute(cancelBubble, this);
}
