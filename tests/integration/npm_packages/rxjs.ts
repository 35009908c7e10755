// rxjs: operators over synchronous and timed sources, subjects, error paths, promise bridges and the
// order of microtasks, timers and subscriptions (the scheduler rides on the runtime's event loop).
import {
  Observable, of, from, interval, timer, merge, concat, zip, combineLatest, forkJoin, defer, throwError, Subject, BehaviorSubject, ReplaySubject,
  firstValueFrom, lastValueFrom, EMPTY, asapScheduler, asyncScheduler, queueScheduler, animationFrames,
} from "rxjs";
import { map, filter, scan, take, takeUntil, switchMap, mergeMap, concatMap, exhaustMap, debounceTime, distinctUntilChanged, catchError, retry, bufferCount, pairwise, startWith, share, tap, delay, reduce, toArray, observeOn, finalize, timeout } from "rxjs/operators";

const log: string[] = [];
const note = (label: string) => ({ next: (v: unknown) => log.push(`${label}:${JSON.stringify(v)}`), error: (e: Error) => log.push(`${label}!${e.message}`), complete: () => log.push(`${label}|`) });

of(1, 2, 3, 4, 5, 6).pipe(filter((x) => x % 2 === 0), map((x) => x * 10), scan((a, b) => a + b, 0)).subscribe(note("scan"));
from([1, 1, 2, 2, 3, 1]).pipe(distinctUntilChanged(), pairwise(), bufferCount(2)).subscribe(note("pairs"));
concat(of("a"), of("b").pipe(startWith("s")), EMPTY).pipe(toArray()).subscribe(note("concat"));
throwError(() => new Error("boom")).pipe(catchError((e) => of(`caught ${e.message}`))).subscribe(note("catch"));
let attempts = 0;
defer(() => (++attempts < 3 ? throwError(() => new Error(`try ${attempts}`)) : of(attempts))).pipe(retry(5)).subscribe(note("retry"));
defer(() => throwError(() => new Error("always"))).pipe(retry(1)).subscribe(note("retry-fail"));

const subject = new Subject<number>();
const behaviour = new BehaviorSubject("init");
const replay = new ReplaySubject<number>(2);
subject.subscribe(note("subject-a"));
[1, 2, 3].forEach((v) => { subject.next(v); replay.next(v); });
subject.subscribe(note("subject-b"));
replay.subscribe(note("replay"));
behaviour.subscribe(note("behaviour"));
behaviour.next("second");
subject.complete();
// Timed values go to their own list: their order against other timers is not fixed under load.
const taps: number[] = [];
const shared = interval(1).pipe(take(3), tap((v) => taps.push(v)), share());

// Scheduler order: synchronous, then queue, asap (microtask) and async (timer) work.
queueScheduler.schedule(() => log.push("queue"));
asapScheduler.schedule(() => log.push("asap"));
asyncScheduler.schedule(() => log.push("async 0"));
Promise.resolve().then(() => log.push("promise"));
of("observed").pipe(observeOn(asapScheduler)).subscribe(note("observeOn"));
log.push("sync end");

// Values that wait for ticks of one shared interval: how many ticks a value waits fixes their order
// however long the machine takes between arming timers (unequal delays armed apart do not).
const atTick = <T>(ticks: Observable<number>, tick: number, value: T): Observable<T> =>
  ticks.pipe(filter((t) => t === tick), take(1), map(() => value));
const ticking = () => interval(1).pipe(share());
const mergeTicks = ticking(), mergeMapTicks = ticking();

const results = await Promise.all([
  firstValueFrom(shared),
  lastValueFrom(shared.pipe(reduce((a, b) => a + b, 0))),
  firstValueFrom(forkJoin({ a: timer(5).pipe(map(() => "A")), b: of("B"), c: from(Promise.resolve("C")) })),
  lastValueFrom(zip(of(1, 2, 3), from(["x", "y"])).pipe(toArray())),
  lastValueFrom(combineLatest([timer(2).pipe(map(() => 1)), timer(4).pipe(map(() => 2))]).pipe(toArray())),
  lastValueFrom(merge(atTick(mergeTicks, 1, "late"), atTick(mergeTicks, 0, "early")).pipe(toArray())),
  lastValueFrom(of(1, 2, 3).pipe(concatMap((x) => timer(3 - x).pipe(map(() => x))), toArray())),
  lastValueFrom(of(1, 2, 3).pipe(mergeMap((x) => atTick(mergeMapTicks, 3 - x, x)), toArray())),
  lastValueFrom(of(1, 2, 3).pipe(switchMap((x) => of(x * 100)), toArray())),
  lastValueFrom(of(1, 2).pipe(exhaustMap((x) => timer(2).pipe(map(() => x))), toArray())),
  lastValueFrom(interval(2).pipe(takeUntil(timer(2000)), take(4), toArray())),
  // Debounced values that arrive together: an interval against a debounce timer races under load.
  lastValueFrom(of(1, 2, 3).pipe(debounceTime(5), toArray())),
  // A source that never emits: a slow timer against the timeout's would race under load.
  firstValueFrom(new Subject<number>().pipe(timeout(5))).catch((e: Error) => `${e.name}: ${e.message}`),
  lastValueFrom(of("d").pipe(delay(3), finalize(() => taps.push(-1)))),
  firstValueFrom(EMPTY).catch((e: Error) => e.name),
]);
console.log("results:", JSON.stringify(results), JSON.stringify(taps.sort()));
console.log("log:\n  " + log.join("\n  "));
console.log("animationFrames:", typeof animationFrames);
