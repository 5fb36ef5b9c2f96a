// ErrorBoundary: a widget or settings page that fails while drawing is replaced
// by "<label> hit an error." with a Retry that draws it again.
import { Component, type ErrorInfo, type ReactNode } from "react";

interface Props {
  label: string;
  children?: ReactNode;
}

interface State {
  failed: boolean;
}

export class ErrorBoundary extends Component<Props, State> {
  override state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(`[${this.props.label}] crashed`, error, info.componentStack);
  }

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="error-boundary">
        <p>{this.props.label} hit an error.</p>
        <button type="button" className="chip small" onClick={() => this.setState({ failed: false })}>
          Retry
        </button>
      </div>
    );
  }
}
