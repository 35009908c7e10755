// The Event constructor and EventTarget.prototype.dispatchEvent, over the natives of
// web/event_target.cpp.

// The init dictionary is read here, where the reads are cached by the engine; the event itself is
// made natively (`@eventCreate`: flags 1 bubbles, 2 cancelable, 4 composed).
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
      flags |= 1;
    if (init.cancelable)
      flags |= 2;
    if (init.composed)
      flags |= 4;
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
// bits as JSEvent::Flag in web/web_classes.h): with no listener of the type, the dispatch is done
// here without a native call. Anything else (the global scope, targets acting for another object,
// an event made with an unusual new.target or being dispatched, wrong arguments) takes the natives.

// @name dispatchEvent
function dispatchEvent(event) {
  if (@isObject(this) && @isObject(event)) {
    var types = @getByIdDirectPrivate(this, "eventListenerTypes");
    var flags = @getByIdDirectPrivate(event, "eventFlags");
    // 0x600: the phase; not 0 while the event is being dispatched.
    if (types !== @undefined && flags !== @undefined && (flags & 0x600) === 0
      && (types === null || types[@getByIdDirectPrivate(event, "eventType")] === @undefined)) {
      // Clears trusted (0x100) and both stop flags (0x20, 0x40); 8 is canceled.
      @putByIdDirectPrivate(event, "eventFlags", flags & ~0x160);
      @putByIdDirectPrivate(event, "eventTarget", this);
      return (flags & 8) === 0;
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
// (`@eventAttribute(receiver, attribute)`, the attribute by its number here).

// @getter type
function type() {
  var type = @isObject(this) ? @getByIdDirectPrivate(this, "eventType") : @undefined;
  return type !== @undefined ? type : @eventAttribute(this, 0);
}

// @getter bubbles
function bubbles() {
  var flags = @isObject(this) ? @getByIdDirectPrivate(this, "eventFlags") : @undefined;
  return flags !== @undefined ? (flags & 1) !== 0 : @eventAttribute(this, 1);
}

// @getter cancelable
function cancelable() {
  var flags = @isObject(this) ? @getByIdDirectPrivate(this, "eventFlags") : @undefined;
  return flags !== @undefined ? (flags & 2) !== 0 : @eventAttribute(this, 2);
}

// @getter composed
function composed() {
  var flags = @isObject(this) ? @getByIdDirectPrivate(this, "eventFlags") : @undefined;
  return flags !== @undefined ? (flags & 4) !== 0 : @eventAttribute(this, 3);
}

// @getter defaultPrevented
function defaultPrevented() {
  var flags = @isObject(this) ? @getByIdDirectPrivate(this, "eventFlags") : @undefined;
  return flags !== @undefined ? (flags & 8) !== 0 : @eventAttribute(this, 4);
}

// @getter eventPhase
function eventPhase() {
  var flags = @isObject(this) ? @getByIdDirectPrivate(this, "eventFlags") : @undefined;
  return flags !== @undefined ? (flags >> 9) & 3 : @eventAttribute(this, 5);
}

// @getter target
function target() {
  var target = @isObject(this) ? @getByIdDirectPrivate(this, "eventTarget") : @undefined;
  return target !== @undefined ? target : @eventAttribute(this, 6);
}

// @getter srcElement
function srcElement() {
  var target = @isObject(this) ? @getByIdDirectPrivate(this, "eventTarget") : @undefined;
  return target !== @undefined ? target : @eventAttribute(this, 7);
}

// @getter returnValue
function returnValue() {
  var flags = @isObject(this) ? @getByIdDirectPrivate(this, "eventFlags") : @undefined;
  return flags !== @undefined ? (flags & 8) === 0 : @eventAttribute(this, 8);
}

// @getter cancelBubble
function cancelBubble() {
  var flags = @isObject(this) ? @getByIdDirectPrivate(this, "eventFlags") : @undefined;
  // Either stop flag.
  return flags !== @undefined ? (flags & 0x60) !== 0 : @eventAttribute(this, 9);
}
