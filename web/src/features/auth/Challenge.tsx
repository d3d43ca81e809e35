import { useEffect, useRef, useState } from "react";

// The sign-in check's widget (Cloudflare Turnstile or Google reCAPTCHA),
// rendered with the site key; it hands back a token or drops it.

type Provider = "turnstile" | "recaptcha";

declare global {
  interface Window {
    turnstile?: {
      render: (el: HTMLElement, opts: Record<string, unknown>) => string;
      reset: (id?: string) => void;
      remove: (id?: string) => void;
    };
    grecaptcha?: { render: (el: HTMLElement, opts: Record<string, unknown>) => number; reset: (id?: number) => void };
    pelcRecaptchaLoaded?: () => void;
  }
}

const SCRIPTS: Record<Provider, string> = {
  turnstile: "https://challenges.cloudflare.com/turnstile/v0/api.js?render=explicit",
  recaptcha: "https://www.google.com/recaptcha/api.js?onload=pelcRecaptchaLoaded&render=explicit",
};
const COMPANY: Record<Provider, string> = { turnstile: "Cloudflare", recaptcha: "Google" };

const loads = new Map<Provider, Promise<void>>();

function loadScript(p: Provider): Promise<void> {
  let l = loads.get(p);
  if (l) return l;
  l = new Promise<void>((resolve, reject) => {
    const ready = () => (p === "turnstile" ? !!window.turnstile : !!window.grecaptcha?.render);
    const timer = setTimeout(() => reject(new Error("The check didn’t load")), 20000);
    const done = () => {
      clearTimeout(timer);
      if (ready()) resolve();
      else reject(new Error("The check didn’t load"));
    };
    const s = document.createElement("script");
    s.src = SCRIPTS[p];
    s.async = true;
    if (p === "recaptcha") window.pelcRecaptchaLoaded = done;
    else s.onload = done;
    s.onerror = () => {
      clearTimeout(timer);
      reject(new Error("The check didn’t load"));
    };
    document.head.appendChild(s);
  });
  l.catch(() => loads.delete(p));
  loads.set(p, l);
  return l;
}

export function Challenge(props: {
  provider: Provider;
  siteKey: string;
  action: "setup" | "login";
  resetCount: number;
  onToken: (token: string | null) => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [failed, setFailed] = useState(false);
  const widget = useRef<string | number | null>(null);
  // The latest callback, for the widget's own callbacks to call.
  const onToken = useRef(props.onToken);
  useEffect(() => {
    onToken.current = props.onToken;
  }, [props.onToken]);

  useEffect(() => {
    let live = true;
    setFailed(false);
    loadScript(props.provider).then(
      () => {
        const el = box.current;
        if (!live || !el) return;
        el.innerHTML = "";
        const give = (t: string) => onToken.current(t);
        const drop = () => onToken.current(null);
        if (props.provider === "turnstile") {
          widget.current = window.turnstile!.render(el, {
            sitekey: props.siteKey,
            action: props.action,
            theme: "dark",
            "refresh-expired": "auto",
            callback: give,
            "expired-callback": drop,
            "error-callback": drop,
          });
        } else {
          const w = el.clientWidth;
          widget.current = window.grecaptcha!.render(el, {
            sitekey: props.siteKey,
            theme: "dark",
            size: w > 0 && w < 304 ? "compact" : "normal",
            callback: give,
            "expired-callback": drop,
            "error-callback": drop,
          });
        }
      },
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [props.provider, props.siteKey, props.action]);

  useEffect(() => {
    if (props.resetCount === 0 || widget.current === null) return;
    if (props.provider === "turnstile") window.turnstile?.reset(widget.current as string);
    else window.grecaptcha?.reset(widget.current as number);
  }, [props.resetCount, props.provider]);

  if (failed) {
    const c = COMPANY[props.provider];
    return (
      <p className="error" role="alert">
        {c}’s check that you’re not a bot didn’t load. Reload the page; if it still doesn’t appear, {c} may be unreachable or blocked by an extension.
      </p>
    );
  }
  const height = props.provider === "turnstile" ? 65 : 78;
  return <div ref={box} className="challenge" style={{ minHeight: height }} />;
}
